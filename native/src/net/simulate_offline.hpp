// The process-wide switch that makes the host behave as if the network were
// gone, for testing the offline mode. Off at every start; never stored.
// Operations that would open a connection to a mail or groupware server
// check it before any I/O and fail with simulated_offline_error().
#pragma once

#include <string>

namespace norva::net {

bool is_simulated_offline();
void set_simulated_offline(bool enabled);
std::string simulated_offline_error();

}  // namespace norva::net
