/*
 * Turns a CacheStore into JSON text and back: the whole store, its meta part alone, or one folder.
 * The exports write through a JsonText into one string; those with entries share
 * write_folder_store, the step that can refuse for lack of memory. The imports pass the text to
 * json::read_text with a reader built on a field table, and the keys in these tables have to match
 * the keys the exports write. Pending keywords, dirty and dirtyFolders are not part of any text,
 * so an imported store starts with their defaults.
 */
#include "cache/transforms.hpp"

#include <algorithm>

#include "core/json/record.hpp"
#include "host/host.hpp"
#include "utils/json_read.hpp"
#include "utils/json_text.hpp"

namespace norva::engine {

namespace {

using json::Presence;
using json::Source;

// Room for `more` bytes at the end of `out`, growing by doubling as the
// string would, by an eighth near the memory's end; false when even the
// bytes needed would not fit in the memory the engine has left, so an export
// too large fails instead of aborting the engine.
bool make_room(std::string& out, size_t more) {
  const size_t needed = out.size() + more;
  // Within the present capacity an append does not reallocate, so the host need not be asked.
  if (needed <= out.capacity()) return true;
  const size_t headroom = host().memory_headroom();
  // The sizes are tried from generous to tight. With 900 bytes used of a capacity of 1000 and 200
  // more to come, needed is 1100 and the candidates are 2000, 1237 and 1100; a headroom of 1300
  // selects 1237.
  for (const size_t next : {std::max(needed, out.capacity() * 2), needed + needed / 8, needed}) {
    // The whole new size is compared, not just the growth, because the old buffer stays allocated
    // while its content is copied into the new one.
    if (next <= headroom) {
      out.reserve(next);
      return true;
    }
  }
  return false;
}

// Entries are written one at a time beside the text and appended only when
// there is room for them.
bool write_folder_store(JsonText& w, std::string& out, const FolderStore& folder) {
  // Writes the emails and meta of one folder through w, which must be the writer working on out,
  // since room is made in out directly. On false, out holds an unfinished text that the caller has
  // to drop.
  std::string entry_text;
  w.begin_object().key("emails").begin_object();
  for (const auto& [uid, entry] : folder.emails) {
    // One buffer serves all entries; without the clearing, each entry would carry the text of
    // those before it.
    entry_text.clear();
    JsonText entry_writer(entry_text);
    write_email_index(entry_writer, entry);
    // A key escapes to at most six bytes per byte, plus quotes and separators.
    if (!make_room(out, entry_text.size() + uid.size() * 6 + 4)) return false;
    // The entry is finished JSON by now, so it goes in raw; writing it as a string would quote and
    // escape it.
    w.key(uid).raw(entry_text);
  }
  w.end_object().key("meta");
  // The key is already written, so a value has to follow: null stands for a folder without meta.
  if (folder.meta)
    write_folder_meta(w, *folder.meta);
  else
    w.null();
  w.end_object();
  return true;
}

Error too_large(std::string_view call, std::string_view what, size_t entries) {
  return error(std::string(call) + ": not enough memory for the text of " + std::string(what) + " (" +
               std::to_string(entries) + " entries)");
}

bool read_emails(Source& s, std::map<std::string, EmailIndex>& out) {
  return read_map(s, [&](const std::string& uid, Source& src) {
    EmailIndex entry;
    if (!read_email_index(src, entry)) return false;
    // Stored only after the entry was read in full; a uid that comes again replaces the earlier
    // entry.
    out[uid] = std::move(entry);
    return true;
  });
}

bool read_meta(Source& s, std::optional<FolderMeta>& out) {
  return json::read_optional<FolderMeta>(s, out, read_folder_meta);
}

// The keys write_folder_store produces. A field added there needs a line here and a new element
// count in the spec below.
constexpr json::Field<FolderStore> kFolderFields[] = {
    {"emails", Presence::Required, [](Source& s, FolderStore& f) { return read_emails(s, f.emails); }},
    {"meta", Presence::Optional, [](Source& s, FolderStore& f) { return read_meta(s, f.meta); }},
};
constexpr json::RecordSpec<FolderStore> kFolderSpec{"struct FolderStore", "struct FolderStore with 2 elements",
                                                    kFolderFields};

bool read_folder_store(Source& s, FolderStore& out) { return json::read_record(s, kFolderSpec, out); }

bool read_settings(Source& s, json::Value& out) {
  // Starts from an empty object so that members already in out do not mix with those read.
  out = json::Value::object();
  return read_map(s, [&](const std::string& key, Source& src) { return json::read_any_value(src, out[key]); });
}

bool read_folders(Source& s, std::map<std::string, FolderStore>& out) {
  return read_map(s, [&](const std::string& name, Source& src) {
    FolderStore folder;
    if (!read_folder_store(src, folder)) return false;
    out[name] = std::move(folder);
    return true;
  });
}

constexpr json::Field<CacheStore> kStoreFields[] = {
    {"version", Presence::Required, [](Source& s, CacheStore& c) { return json::read_u32(s, c.version); }},
    {"username", Presence::Required, [](Source& s, CacheStore& c) { return json::read_str(s, c.username); }},
    {"folders", Presence::Required, [](Source& s, CacheStore& c) { return read_folders(s, c.folders); }},
    {"settings", Presence::Fallback, [](Source& s, CacheStore& c) { return read_settings(s, c.settings); }},
};
constexpr json::RecordSpec<CacheStore> kStoreSpec{"struct CacheStore", "struct CacheStore with 4 elements",
                                                  kStoreFields};

// Reads into a CacheStore but has no line for folders, so that map stays empty and the folders
// have to be brought in separately through import_folder.
constexpr json::Field<CacheStore> kMetaFields[] = {
    {"version", Presence::Required, [](Source& s, CacheStore& c) { return json::read_u32(s, c.version); }},
    {"username", Presence::Required, [](Source& s, CacheStore& c) { return json::read_str(s, c.username); }},
    {"settings", Presence::Fallback, [](Source& s, CacheStore& c) { return read_settings(s, c.settings); }},
};
constexpr json::RecordSpec<CacheStore> kMetaSpec{"struct MetaExportOwned", "struct MetaExportOwned with 3 elements",
                                                 kMetaFields};

constexpr json::Field<FolderImport> kFolderExportFields[] = {
    {"version", Presence::Required, [](Source& s, FolderImport& f) { return json::read_u32(s, f.version); }},
    {"folder", Presence::Required, [](Source& s, FolderImport& f) { return json::read_str(s, f.folder); }},
    {"store", Presence::Required, [](Source& s, FolderImport& f) { return read_folder_store(s, f.store); }},
};
constexpr json::RecordSpec<FolderImport> kFolderExportSpec{
    "struct FolderExportOwned", "struct FolderExportOwned with 3 elements", kFolderExportFields};

bool read_store(Source& s, CacheStore& out) { return json::read_record(s, kStoreSpec, out); }
bool read_meta_export(Source& s, CacheStore& out) { return json::read_record(s, kMetaSpec, out); }
bool read_folder_export(Source& s, FolderImport& out) { return json::read_record(s, kFolderExportSpec, out); }

}  // namespace

// Writes the folders in map order, making room entry by entry, and gives up at the first entry
// that does not fit.
Result<std::string> export_store(const CacheStore& store) {
  std::string out;
  JsonText w(out);
  w.begin_object().key("version").number(uint64_t{store.version});
  w.key("username").string(store.username);
  w.key("folders").begin_object();
  for (const auto& [name, folder] : store.folders) {
    w.key(name);
    if (!write_folder_store(w, out, folder)) {
      // The error names the size of the whole store, not of the folder that failed: with folders
      // of 300 and 200 entries it says 500.
      size_t entries = 0;
      for (const auto& [_, counted] : store.folders) entries += counted.emails.size();
      return too_large("cacheExportJson", "the store", entries);
    }
  }
  w.end_object().key("settings").value(store.settings).end_object();
  return out;
}

// Has the keys of export_store without the folders, and so matches kMetaFields.
std::string export_meta(const CacheStore& store) {
  std::string out;
  JsonText w(out);
  w.begin_object().key("version").number(uint64_t{store.version});
  w.key("username").string(store.username);
  w.key("settings").value(store.settings).end_object();
  return out;
}

Result<std::string> export_folder(const CacheStore& store, const std::string& folder) {
  std::string out;
  JsonText w(out);
  w.begin_object().key("version").number(uint64_t{store.version});
  w.key("folder").string(folder).key("store");
  // The store is const, so the folder cannot be created here; at() throws for a name that is
  // absent.
  const FolderStore& content = store.folders.at(folder);
  if (!write_folder_store(w, out, content)) {
    return too_large("cacheExportFolder", "folder " + folder, content.emails.size());
  }
  w.end_object();
  return out;
}

Result<CacheStore> import_store(std::string_view text) { return json::read_text<CacheStore>(text, read_store); }

Result<CacheStore> import_meta(std::string_view text) { return json::read_text<CacheStore>(text, read_meta_export); }

Result<FolderImport> import_folder(std::string_view text) {
  return json::read_text<FolderImport>(text, read_folder_export);
}

}  // namespace norva::engine
