#include "cache/transforms.hpp"

#include "core/json/record.hpp"
#include "utils/json_read.hpp"
#include "utils/json_text.hpp"

namespace norva::engine {

namespace {

using json::Presence;
using json::Source;

void write_folder_store(JsonText& w, const FolderStore& folder) {
  w.begin_object().key("emails").begin_object();
  for (const auto& [uid, entry] : folder.emails) {
    w.key(uid);
    write_email_index(w, entry);
  }
  w.end_object().key("meta");
  if (folder.meta)
    write_folder_meta(w, *folder.meta);
  else
    w.null();
  w.end_object();
}

bool read_emails(Source& s, std::map<std::string, EmailIndex>& out) {
  return read_map(s, [&](const std::string& uid, Source& src) {
    EmailIndex entry;
    if (!read_email_index(src, entry)) return false;
    out[uid] = std::move(entry);
    return true;
  });
}

bool read_meta(Source& s, std::optional<FolderMeta>& out) {
  return json::read_optional<FolderMeta>(s, out, read_folder_meta);
}

constexpr json::Field<FolderStore> kFolderFields[] = {
    {"emails", Presence::Required, [](Source& s, FolderStore& f) { return read_emails(s, f.emails); }},
    {"meta", Presence::Optional, [](Source& s, FolderStore& f) { return read_meta(s, f.meta); }},
};
constexpr json::RecordSpec<FolderStore> kFolderSpec{"struct FolderStore", "struct FolderStore with 2 elements",
                                                    kFolderFields};

bool read_folder_store(Source& s, FolderStore& out) { return json::read_record(s, kFolderSpec, out); }

bool read_settings(Source& s, json::Value& out) {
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

std::string export_store(const CacheStore& store) {
  std::string out;
  JsonText w(out);
  w.begin_object().key("version").number(uint64_t{store.version});
  w.key("username").string(store.username);
  w.key("folders").begin_object();
  for (const auto& [name, folder] : store.folders) {
    w.key(name);
    write_folder_store(w, folder);
  }
  w.end_object().key("settings").value(store.settings).end_object();
  return out;
}

std::string export_meta(const CacheStore& store) {
  std::string out;
  JsonText w(out);
  w.begin_object().key("version").number(uint64_t{store.version});
  w.key("username").string(store.username);
  w.key("settings").value(store.settings).end_object();
  return out;
}

std::string export_folder(const CacheStore& store, const std::string& folder) {
  std::string out;
  JsonText w(out);
  w.begin_object().key("version").number(uint64_t{store.version});
  w.key("folder").string(folder).key("store");
  write_folder_store(w, store.folders.at(folder));
  w.end_object();
  return out;
}

Result<CacheStore> import_store(std::string_view text) { return json::read_text<CacheStore>(text, read_store); }

Result<CacheStore> import_meta(std::string_view text) { return json::read_text<CacheStore>(text, read_meta_export); }

Result<FolderImport> import_folder(std::string_view text) {
  return json::read_text<FolderImport>(text, read_folder_export);
}

}  // namespace norva::engine
