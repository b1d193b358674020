// Which IMAP messages still exist, as the IMAP bridge's per-account cache
// databases list them. The store keeps IMAP mail under the folder
// "__imap__/<account id>/<mailbox>" with the uid as decimal text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace norva::offline {

struct LiveMessage {
  std::string mailbox;
  std::string uid;
  bool operator==(const LiveMessage&) const = default;
};

struct LiveMessageHash {
  size_t operator()(const LiveMessage& m) const;
};

struct ImapLiveSet {
  // Cache files read to the end.
  int64_t accounts_scanned = 0;
  // Account id to the messages its cache lists.
  std::unordered_map<std::string, std::unordered_set<LiveMessage, LiveMessageHash>> accounts;
};

// Reads every "<account id>.db" in `cache_dir` read-only (never
// "accounts.db", never an id under 10 bytes). What cannot be listed, opened
// or read only narrows the set.
ImapLiveSet scan_imap_caches(const std::filesystem::path& cache_dir);

}  // namespace norva::offline
