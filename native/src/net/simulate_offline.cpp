/*
 * Keeps the switch in one atomic flag, so any thread may set or read it without a lock.
 */
#include "net/simulate_offline.hpp"

#include <atomic>

namespace norva::net {

namespace {
std::atomic<bool> simulate_offline{false};
}

bool is_simulated_offline() { return simulate_offline.load(); }

void set_simulated_offline(bool enabled) { simulate_offline.store(enabled); }

std::string simulated_offline_error() { return "simulated offline (test harness)"; }

}  // namespace norva::net
