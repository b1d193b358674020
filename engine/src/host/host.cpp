#include "host/host.hpp"

#include <cstdio>
#include <cstdlib>

#ifdef __EMSCRIPTEN__
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#define NORVA_IMPORT(name) __attribute__((import_module("./norva_engine_bg.js"), import_name(name)))
extern "C" {
NORVA_IMPORT("console_error") void norva_host_console_error(const char* text, size_t len);
NORVA_IMPORT("now") double norva_host_now();
NORVA_IMPORT("random") double norva_host_random();
NORVA_IMPORT("raise") void norva_host_raise(const char* text, size_t len);
}
#else
#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#endif

namespace norva::engine {

namespace {

#ifdef __EMSCRIPTEN__
class PlatformHost final : public Host {
 public:
  double now_ms() override { return norva_host_now(); }
  double random_unit() override { return norva_host_random(); }
  void console_error(std::string_view line) override { norva_host_console_error(line.data(), line.size()); }
  // A large block goes on top of the heap: into the free space at its end,
  // and the memory the module may still grow by.
  size_t memory_headroom() override {
    // Kept back for the rest of a call once its result is built.
    constexpr size_t kReserve = size_t{32} << 20;
    const size_t end = reinterpret_cast<size_t>(sbrk(0));
    const size_t left = NORVA_ENGINE_MAX_MEMORY - end + mallinfo().keepcost;
    return left > kReserve ? left - kReserve : 0;
  }
};
#else
class PlatformHost final : public Host {
 public:
  double now_ms() override {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  }
  // From the system's secure source, as secrets are drawn from it.
  double random_unit() override {
    uint64_t bits = 0;
    auto* at = reinterpret_cast<unsigned char*>(&bits);
    for (size_t got = 0; got < sizeof bits;) {
      const ssize_t n = getrandom(at + got, sizeof bits - got, 0);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else if (errno != EINTR) {
        fault("the system's random source failed");
      }
    }
    return static_cast<double>(bits >> 11) / 9007199254740992.0;  // 2^53
  }
  void console_error(std::string_view line) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
  // The native build serves tests and benchmarks, which set no limit.
  size_t memory_headroom() override { return std::numeric_limits<size_t>::max(); }
};
#endif

PlatformHost& platform_host() {
  static PlatformHost instance;
  return instance;
}

Host* installed = nullptr;

}  // namespace

Host& host() { return installed ? *installed : platform_host(); }

void set_host(Host* replacement) { installed = replacement; }

void fault(std::string_view text) {
#ifdef __EMSCRIPTEN__
  norva_host_raise(text.data(), text.size());
#else
  std::fprintf(stderr, "engine fault: %.*s\n", static_cast<int>(text.size()), text.data());
#endif
  std::abort();
}

}  // namespace norva::engine
