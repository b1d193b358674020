// Wires the offline store's commands into the IPC dispatch.
#pragma once

#include <filesystem>
#include <functional>

#include "core/result.hpp"
#include "offline/store.hpp"

namespace norva::ipc {
class Dispatcher;
}

namespace norva::offline {

// `app_data_dir` names the application data directory (for `offline_init`),
// `imap_cache_dir` the IMAP bridge's cache directory (for the reconciling).
// The commands run their database and file work on the blocking pool.
void register_offline_commands(ipc::Dispatcher& d, OfflineStore& store,
                               std::function<Result<std::filesystem::path>()> app_data_dir,
                               std::function<std::filesystem::path()> imap_cache_dir);

}  // namespace norva::offline
