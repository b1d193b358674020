// What the engine asks of its host: the clock, randomness, the console's error
// output and a way to fail a call. In the WebAssembly module these are imports
// from the glue; natively they are plain library calls, and tests replace them.
#pragma once

#include <cstddef>
#include <string_view>

namespace norva::engine {

class Host {
 public:
  virtual ~Host() = default;
  // Milliseconds since the Unix epoch.
  virtual double now_ms() = 0;
  // Uniform in [0, 1).
  virtual double random_unit() = 0;
  virtual void console_error(std::string_view line) = 0;
  // Bytes the engine may still allocate before its memory runs out.
  virtual size_t memory_headroom() = 0;
};

// The host in use: the platform's own unless a test installed another.
Host& host();

// Installs `replacement` (nullptr restores the platform's own host). The
// caller keeps ownership and must outlive its use.
void set_host(Host* replacement);

// An internal invariant broke: the current call fails (the glue throws an
// error with this text) and the engine does not return to it.
[[noreturn]] void fault(std::string_view text);

}  // namespace norva::engine
