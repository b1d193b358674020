/*
 * Keeps the mail index in memory by folder and tracks which folders have changed. Entries come in
 * through insert, while body and attachment keywords come separately through enrich; whichever
 * arrives first, the two are brought together by uid, with early keywords waiting in the folder's
 * pending map. Changes to entries or metadata set the shared dirty flag and record the folder's
 * name through mark_dirty. The folder metadata has its own JSON reader and writer.
 */
#include "cache/store.hpp"

#include "core/json/record.hpp"
#include "utils/json_read.hpp"
#include "utils/json_text.hpp"

namespace norva::engine {

namespace {

using json::Presence;
using json::Source;

// The names must match the keys in write_folder_meta. syncID and clientID are Optional because the
// writer leaves them out when unset.
constexpr json::Field<FolderMeta> kMetaFields[] = {
    {"folder", Presence::Fallback, [](Source& s, FolderMeta& m) { return json::read_str(s, m.folder); }},
    {"uidValidity", Presence::Required, [](Source& s, FolderMeta& m) { return json::read_u64(s, m.uidValidity); }},
    {"messageCount", Presence::Fallback, [](Source& s, FolderMeta& m) { return json::read_u64(s, m.messageCount); }},
    {"lastSync", Presence::Required, [](Source& s, FolderMeta& m) { return read_f64_or_null(s, m.lastSync); }},
    {"syncID", Presence::Optional, [](Source& s, FolderMeta& m) { return json::read_opt_str(s, m.syncID); }},
    {"clientID", Presence::Optional, [](Source& s, FolderMeta& m) { return json::read_opt_str(s, m.clientID); }},
};

// The 6 is written by hand and has to follow the number of rows.
constexpr json::RecordSpec<FolderMeta> kMetaSpec{"struct FolderMeta", "struct FolderMeta with 6 elements", kMetaFields};

// Keywords of `from` fill what `into` does not carry itself.
void keep_keywords(EmailIndex& into, const EmailIndex& from) {
  // bodyIndexed describes bodyText, so the two are taken over together. Testing for unset means an
  // entry's own keywords are never overwritten.
  if (!into.bodyText) {
    into.bodyText = from.bodyText;
    into.bodyIndexed = from.bodyIndexed;
  }
  if (!into.attachmentText) into.attachmentText = from.attachmentText;
  if (!into.attachmentExts) into.attachmentExts = from.attachmentExts;
}

void apply_pending(EmailIndex& into, PendingEnrichment&& pending) {
  // An empty pending text means there is nothing to add, so the field stays unset and
  // keep_keywords can still fill it from the stored entry.
  if (!into.bodyText && !pending.body.empty()) {
    into.bodyText = std::move(pending.body);
    into.bodyIndexed = true;
  }
  if (!into.attachmentText && !pending.attachments.empty()) into.attachmentText = std::move(pending.attachments);
  if (!into.attachmentExts && !pending.extensions.empty()) into.attachmentExts = std::move(pending.extensions);
}

}  // namespace

bool read_folder_meta(json::Source& s, FolderMeta& out) { return json::read_record(s, kMetaSpec, out); }

void write_folder_meta(JsonText& w, const FolderMeta& meta) {
  w.begin_object();
  w.key("folder").string(meta.folder);
  w.key("uidValidity").number(meta.uidValidity);
  w.key("messageCount").number(meta.messageCount);
  w.key("lastSync").number(meta.lastSync);
  if (meta.syncID) w.key("syncID").string(*meta.syncID);
  if (meta.clientID) w.key("clientID").string(*meta.clientID);
  w.end_object();
}

// Creates the folder when it is new, so methods that merely look something up use find instead.
FolderStore& CacheStore::folder_for_writing(const std::string& name) { return folders[name]; }

void CacheStore::mark_dirty(const std::string& folder) {
  dirty = true;
  dirtyFolders.insert(folder);
}

// Adds or replaces entries by uid. The new entry wins for its mail fields, while keywords it lacks
// come first from pending, then from the entry it replaces. A uid repeated in one batch ends with
// the later entry.
void CacheStore::insert(const std::string& folder, std::vector<EmailIndex> entries) {
  FolderStore& store = folder_for_writing(folder);
  for (EmailIndex& entry : entries) {
    // A copy, because entry is moved into the map below.
    const std::string uid = entry.uid;
    if (auto pending = store.pending.find(uid); pending != store.pending.end()) {
      apply_pending(entry, std::move(pending->second));
      store.pending.erase(pending);
    }
    // When the uid is new this makes an empty slot; otherwise the old entry is still there and its
    // keywords must be rescued before the assignment overwrites it.
    auto [it, added] = store.emails.try_emplace(uid);
    if (!added) keep_keywords(entry, it->second);
    it->second = std::move(entry);
  }
  mark_dirty(folder);
}

// Drops the folder's entries, pending keywords and metadata together. The folder is marked dirty
// even if it was not held.
void CacheStore::clear_folder(const std::string& folder) {
  folders.erase(folder);
  mark_dirty(folder);
}

bool CacheStore::remove_email(const std::string& folder, const std::string& uid) {
  const auto it = folders.find(folder);
  // Nothing is marked dirty when the folder or the uid is unknown.
  if (it == folders.end() || it->second.emails.erase(uid) == 0) return false;
  mark_dirty(folder);
  return true;
}

bool CacheStore::update_flags(const std::string& folder, const std::string& uid, std::vector<std::string> flags) {
  const auto it = folders.find(folder);
  if (it == folders.end()) return false;
  const auto entry = it->second.emails.find(uid);
  if (entry == it->second.emails.end()) return false;
  entry->second.flags = std::move(flags);
  // The booleans and labels are derived from flags and would go stale without this call.
  apply_flags(entry->second);
  mark_dirty(folder);
  return true;
}

// Returns true when the entry was there and false when the keywords were put aside for a later
// insert.
bool CacheStore::enrich(const std::string& folder, const std::string& uid, PendingEnrichment keywords) {
  FolderStore& store = folder_for_writing(folder);
  const auto it = store.emails.find(uid);
  if (it == store.emails.end()) {
    // Replaces keywords already waiting for this uid. The folder is not marked dirty, since no
    // entry has changed yet.
    store.pending[uid] = std::move(keywords);
    return false;
  }
  EmailIndex& entry = it->second;
  // Has to run before the next line, which moves the body away. Unlike insert, this overwrites: an
  // empty part clears what the entry held.
  entry.bodyIndexed = !keywords.body.empty();
  entry.bodyText = keywords.body.empty() ? std::nullopt : std::optional(std::move(keywords.body));
  entry.attachmentText = keywords.attachments.empty() ? std::nullopt : std::optional(std::move(keywords.attachments));
  entry.attachmentExts = keywords.extensions.empty() ? std::nullopt : std::optional(std::move(keywords.extensions));
  mark_dirty(folder);
  return true;
}

void CacheStore::set_meta(const std::string& folder, FolderMeta meta) {
  folder_for_writing(folder).meta = std::move(meta);
  mark_dirty(folder);
}

// Collects labels through a set, so they come out sorted and without repeats. An empty folder name
// means all folders; an unknown folder gives no value, which differs from the empty list of a
// folder without labels.
std::optional<std::vector<std::string>> CacheStore::labels(const std::string& folder) const {
  std::set<std::string> found;
  auto collect = [&](const FolderStore& store) {
    for (const auto& [uid, entry] : store.emails) found.insert(entry.labels.begin(), entry.labels.end());
  };
  if (folder.empty()) {
    for (const auto& [name, store] : folders) collect(store);
  } else {
    const auto it = folders.find(folder);
    if (it == folders.end()) return std::nullopt;
    collect(it->second);
  }
  return std::vector<std::string>(found.begin(), found.end());
}

}  // namespace norva::engine
