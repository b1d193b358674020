/*
 * Keeps at most one mail index store in process memory and offers text-in, text-out calls over it.
 * Most calls read JSON into typed values, change or query the store, and write JSON back.
 * cacheInit, cacheLoadFromJson and cacheLoadMeta put a store in place; before that, and after
 * cacheShutdown, the other store calls do nothing or answer with an empty value such as false, 0,
 * [] or {}. cacheLoadFolder only adds to a store that already exists. createEmailIndex and its
 * batch form build entries without touching the store.
 */
#include "api/cache_api.hpp"

#include <optional>

#include "cache/index_entry.hpp"
#include "cache/store.hpp"
#include "cache/transforms.hpp"
#include "core/json/record.hpp"
#include "email/search.hpp"
#include "host/host.hpp"
#include "utils/json_text.hpp"
#include "utils/utf8.hpp"

namespace norva::engine::api {

namespace {

// The engine's only state.
std::optional<CacheStore>& current() {
  // Starts out empty, on the first call. The reference lets callers create, replace or destroy the
  // store in place, so don't keep a reference to its contents across such a call.
  static std::optional<CacheStore> store;
  return store;
}

void log_error(std::string_view line) { host().console_error(line); }

// Builds one entry per item of a JSON array text, with one clock reading.
std::optional<std::vector<EmailIndex>> build_entries(std::string_view items_json, std::string_view folder,
                                                     std::string_view username) {
  auto items = json::parse_value(items_json);
  // An empty array is not a failure: it gives an empty vector, while unreadable text or a value of
  // another kind gives nullopt.
  if (!items || !items->is_array()) return std::nullopt;
  const double now = host().now_ms();
  std::vector<EmailIndex> entries;
  entries.reserve(items->size());
  for (const auto& item : *items) entries.push_back(build_email_index(item, folder, username, now));
  return entries;
}

bool read_entries(json::Source& s, std::vector<EmailIndex>& out) {
  return json::read_list<EmailIndex>(s, out, read_email_index);
}

// Leaves the meaning of unreadable text to the caller: cacheUpdateFlags refuses it,
// cacheEnrichAttachments goes on with an empty list.
std::optional<std::vector<std::string>> read_strings(std::string_view text) {
  auto list = json::read_text<std::vector<std::string>>(text, json::read_str_list);
  if (!list) return std::nullopt;
  return std::move(*list);
}

std::string strings_json(const std::vector<std::string>& list) {
  std::string out;
  JsonText(out).strings(list);
  return out;
}

bool enrich(std::string_view folder, std::string_view uid, std::string_view body, std::string_view attachments,
            std::vector<std::string> extensions) {
  auto& store = current();
  if (!store) return false;
  return store->enrich(std::string(folder), std::string(uid),
                       {std::string(body), std::string(attachments), std::move(extensions)});
}

}  // namespace

std::string createEmailIndex(std::string_view item_json, std::string_view folder, std::string_view username) {
  auto item = json::parse_value(item_json);
  // Only text that fails to parse ends here; a valid JSON value of any kind goes on to
  // build_email_index.
  if (!item) return "{}";
  return email_index_json(build_email_index(*item, folder, username, host().now_ms()));
}

std::string createEmailIndexBatch(std::string_view items_json, std::string_view folder, std::string_view username) {
  const auto entries = build_entries(items_json, folder, username);
  // The caller can't tell unreadable input from an empty array, since both give [].
  if (!entries) return "[]";
  std::string out;
  JsonText w(out);
  w.begin_array();
  for (const auto& entry : *entries) write_email_index(w, entry);
  w.end_array();
  return out;
}

bool cacheInit(std::string_view username) {
  // A second call destroys the present store with all its folders. The username is set afterwards
  // because emplace starts from a fresh object.
  current().emplace();
  current()->username = std::string(username);
  return true;
}

void cacheShutdown() { current().reset(); }

bool cacheIsDirty() { return current() && current()->dirty; }

// Lowers the flag but leaves dirtyFolders alone, so cacheDirtyFolders still lists the same names
// afterwards.
void cacheClearDirty() {
  if (current()) current()->dirty = false;
}

std::string cacheDirtyFolders() {
  if (!current()) return "[]";
  const auto& dirty = current()->dirtyFolders;
  return strings_json(std::vector<std::string>(dirty.begin(), dirty.end()));
}

// Clears the names and the flag together. Read cacheDirtyFolders first if the names are still
// needed, as they can't be recovered here.
void cacheClearDirtyFolders() {
  if (!current()) return;
  current()->dirtyFolders.clear();
  current()->dirty = false;
}

// The store and its username stay. The change shows in the dirty flag only: no folder names are
// added to dirtyFolders.
void cacheClearAll() {
  if (!current()) return;
  current()->folders.clear();
  current()->settings = json::Value::object();
  current()->dirty = true;
}

void cacheClearFolder(std::string_view folder) {
  if (current()) current()->clear_folder(std::string(folder));
}

// Takes entries already in index form, while cacheIndexAndStore builds them from raw items. If the
// text can't be read, nothing is inserted.
bool cacheEmails(std::string_view folder, std::string_view emails_json) {
  auto& store = current();
  if (!store) return false;
  auto entries = json::read_text<std::vector<EmailIndex>>(emails_json, read_entries);
  if (!entries) return false;
  store->insert(std::string(folder), std::move(*entries));
  return true;
}

uint32_t cacheIndexAndStore(std::string_view items_json, std::string_view folder, std::string_view username) {
  auto& store = current();
  if (!store) return 0;
  auto entries = build_entries(items_json, folder, username);
  if (!entries) return 0;
  // Taken before the move, which leaves the vector's size unspecified. It counts the items given,
  // not the entries gained: three items return 3 even if two share a uid.
  const auto count = static_cast<uint32_t>(entries->size());
  store->insert(std::string(folder), std::move(*entries));
  return count;
}

bool cacheRemoveEmail(std::string_view folder, std::string_view uid) {
  return current() && current()->remove_email(std::string(folder), std::string(uid));
}

bool cacheUpdateFlags(std::string_view folder, std::string_view uid, std::string_view flags_json) {
  auto flags = read_strings(flags_json);
  // Unreadable flags stop here, so the stored entry keeps the flags it had.
  if (!flags || !current()) return false;
  return current()->update_flags(std::string(folder), std::string(uid), std::move(*flags));
}

bool cacheEnrichSearchContent(std::string_view folder, std::string_view uid, std::string_view body_keywords,
                              std::string_view attachment_keywords) {
  return enrich(folder, uid, body_keywords, attachment_keywords, {});
}

bool cacheEnrichAttachments(std::string_view folder, std::string_view uid, std::string_view body_keywords,
                            std::string_view attachment_keywords, std::string_view attachment_exts_json) {
  // Unreadable extension text counts as no extensions, so the keywords still reach the store.
  return enrich(folder, uid, body_keywords, attachment_keywords,
                read_strings(attachment_exts_json).value_or(std::vector<std::string>{}));
}

uint32_t cacheGetEmailCount(std::string_view folder) {
  if (!current()) return 0;
  const auto it = current()->folders.find(std::string(folder));
  // Looks up with find, because operator[] would create the folder just by asking. An unknown
  // folder and an empty one both count 0.
  return it == current()->folders.end() ? 0 : static_cast<uint32_t>(it->second.emails.size());
}

std::string cacheGetEmails(std::string_view folder) {
  if (!current()) return "[]";
  const auto it = current()->folders.find(std::string(folder));
  if (it == current()->folders.end()) return "[]";
  std::string out;
  JsonText w(out);
  w.begin_array();
  for (const auto& [uid, entry] : it->second.emails) write_email_index(w, entry);
  w.end_array();
  return out;
}

std::string cacheGetFolderMeta(std::string_view folder) {
  if (!current()) return "null";
  const auto it = current()->folders.find(std::string(folder));
  // Three cases give null: no store, an unknown folder, and a folder without metadata. The last
  // check also guards the dereference below.
  if (it == current()->folders.end() || !it->second.meta) return "null";
  std::string out;
  JsonText w(out);
  write_folder_meta(w, *it->second.meta);
  return out;
}

bool cacheSetFolderMeta(std::string_view folder, std::string_view meta_json) {
  auto meta = json::read_text<FolderMeta>(meta_json, read_folder_meta);
  if (!meta) {
    log_error("[WASM] cacheSetFolderMeta json FAILED for '" + std::string(folder) + "': " + meta.error() +
              " | json: " + std::string(utf8_prefix(meta_json, 300)));
    return false;
  }
  // Checked after parsing, so bad text is logged even without a store, while a missing store
  // returns false silently.
  if (!current()) return false;
  current()->set_meta(std::string(folder), std::move(*meta));
  return true;
}

std::string cacheGetStats() {
  if (!current()) return "{}";
  uint64_t emails = 0;
  uint64_t indexed = 0;
  std::vector<std::string> names;
  // One pass gathers everything. Two folders with 3 and 2 entries, one of them with bodyIndexed
  // set, give folderCount 2, emailCount 5 and indexedBodies 1.
  for (const auto& [name, folder] : current()->folders) {
    names.push_back(name);
    emails += folder.emails.size();
    for (const auto& [uid, entry] : folder.emails) indexed += entry.bodyIndexed ? 1 : 0;
  }
  std::string out;
  JsonText w(out);
  w.begin_object().key("folderCount").number(uint64_t{names.size()});
  w.key("emailCount").number(emails).key("indexedBodies").number(indexed);
  w.key("folders").strings(names).end_object();
  return out;
}

std::string cacheGetAllLabels(std::string_view folder) {
  if (!current()) return "[]";
  const auto labels = current()->labels(std::string(folder));
  return labels ? strings_json(*labels) : "[]";
}

Result<std::string> cacheExportJson() { return current() ? export_store(*current()) : std::string("{}"); }

std::string cacheExportMeta() { return current() ? export_meta(*current()) : "{}"; }

Result<std::string> cacheExportFolder(std::string_view folder) {
  const std::string name(folder);
  // An unknown folder is a successful result holding null, which keeps it apart from an export
  // that failed.
  if (!current() || !current()->folders.contains(name)) return std::string("null");
  return export_folder(*current(), name);
}

bool cacheLoadFromJson(std::string_view json) {
  // The import goes into a separate value, and the current store is replaced only on success. A
  // failed load therefore leaves the old data usable.
  auto store = import_store(json);
  if (!store) {
    log_error("[WASM] cacheLoadFromJson FAILED: " + store.error() +
              " | json preview: " + std::string(utf8_prefix(json, 200)));
    return false;
  }
  current() = std::move(*store);
  return true;
}

bool cacheLoadMeta(std::string_view json) {
  auto store = import_meta(json);
  if (!store) {
    log_error("[WASM] cacheLoadMeta FAILED: " + store.error());
    return false;
  }
  // Replaces the whole store, including folders already loaded, so call this before
  // cacheLoadFolder, not after.
  current() = std::move(*store);
  return true;
}

bool cacheLoadFolder(std::string_view json) {
  auto folder = import_folder(json);
  if (!folder) {
    log_error("[WASM] cacheLoadFolder FAILED: " + folder.error());
    return false;
  }
  if (!current()) return false;
  // The folder's name comes from the text itself. An existing folder of that name is replaced, not
  // merged, and the dirty marks are not touched here.
  current()->folders[folder->folder] = std::move(folder->store);
  return true;
}

std::string cacheSearch(std::string_view options_json) {
  if (!current()) return R"({"results":[],"total":0})";
  return search_store(*current(), options_json);
}

}  // namespace norva::engine::api
