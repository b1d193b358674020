// Wires the outbound HTTP and OAuth commands into the IPC dispatch.
#pragma once

namespace norva::ipc {
class Dispatcher;
}

namespace norva::net {

// Requests run on the blocking pool: a libcurl transfer holds its thread.
void register_net_commands(ipc::Dispatcher& d);

}  // namespace norva::net
