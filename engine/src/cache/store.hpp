// The mail index store: the signed-in user's entries by folder and uid, each
// folder's synchronisation state, and what has changed since the last save.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cache/index_entry.hpp"
#include "core/json/source.hpp"
#include "core/json/value.hpp"

namespace norva::engine {

struct FolderMeta {
  std::string folder;
  uint64_t uidValidity = 0;
  uint64_t messageCount = 0;
  double lastSync = 0;
  std::optional<std::string> syncID;
  std::optional<std::string> clientID;
};

bool read_folder_meta(json::Source& s, FolderMeta& out);
void write_folder_meta(JsonText& w, const FolderMeta& meta);

// Search keywords that arrived before their entry.
struct PendingEnrichment {
  std::string body;
  std::string attachments;
  std::vector<std::string> extensions;
};

// Ordered maps: listings come out the same in the native and the WebAssembly
// build (the order itself is not promised to callers).
struct FolderStore {
  std::map<std::string, EmailIndex> emails;
  std::optional<FolderMeta> meta;
  std::map<std::string, PendingEnrichment> pending;
};

struct CacheStore {
  uint32_t version = 2;
  std::string username;
  std::map<std::string, FolderStore> folders;
  json::Value settings = json::Value::object();
  bool dirty = false;
  std::set<std::string> dirtyFolders;

  // The folder, created empty when absent.
  FolderStore& folder_for_writing(const std::string& name);
  void mark_dirty(const std::string& folder);

  // Stores entries under their uids, keeping search keywords that pending or
  // earlier entries carried; marks the folder dirty even for none.
  void insert(const std::string& folder, std::vector<EmailIndex> entries);
  void clear_folder(const std::string& folder);
  bool remove_email(const std::string& folder, const std::string& uid);
  bool update_flags(const std::string& folder, const std::string& uid, std::vector<std::string> flags);
  // True when the entry was there; otherwise the keywords wait for it.
  bool enrich(const std::string& folder, const std::string& uid, PendingEnrichment keywords);
  void set_meta(const std::string& folder, FolderMeta meta);

  // Distinct labels in byte order, of one folder or (empty name) of all.
  std::optional<std::vector<std::string>> labels(const std::string& folder) const;
};

}  // namespace norva::engine
