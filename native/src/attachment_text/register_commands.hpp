// Wires the attachment text commands into the IPC dispatch.
#pragma once

#include "offline/store.hpp"

namespace norva::ipc {
class Dispatcher;
}

namespace norva::attachment_text {

// Extraction, blob reads and SQLite work run on the blocking pool.
void register_attachment_text_commands(ipc::Dispatcher& d, offline::OfflineStore& store);

}  // namespace norva::attachment_text
