// A host with a fixed clock that records the console's error lines, installed
// for the life of a test.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.hpp"

namespace norva::engine::testing {

// The clock value the shared export cases expect.
inline constexpr double kFixedNow = 1700000000000.0;

class FakeHost final : public Host {
 public:
  FakeHost();
  ~FakeHost() override;

  double now_ms() override { return now; }
  double random_unit() override { return 0.5; }
  void console_error(std::string_view line) override { lines.emplace_back(line); }
  size_t memory_headroom() override { return headroom; }

  double now = kFixedNow;
  size_t headroom = std::numeric_limits<size_t>::max();
  std::vector<std::string> lines;
};

}  // namespace norva::engine::testing
