// The mail index cache's exports as plain functions over the one store the
// engine keeps (absent until created). The WebAssembly exports wrap these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace norva::engine::api {

// Index entries
std::string createEmailIndex(std::string_view item_json, std::string_view folder, std::string_view username);
std::string createEmailIndexBatch(std::string_view items_json, std::string_view folder, std::string_view username);

// Store
bool cacheInit(std::string_view username);
void cacheShutdown();
bool cacheIsDirty();
void cacheClearDirty();
std::string cacheDirtyFolders();
void cacheClearDirtyFolders();
void cacheClearAll();
void cacheClearFolder(std::string_view folder);
bool cacheEmails(std::string_view folder, std::string_view emails_json);
uint32_t cacheIndexAndStore(std::string_view items_json, std::string_view folder, std::string_view username);
bool cacheRemoveEmail(std::string_view folder, std::string_view uid);
bool cacheUpdateFlags(std::string_view folder, std::string_view uid, std::string_view flags_json);
bool cacheEnrichSearchContent(std::string_view folder, std::string_view uid, std::string_view body_keywords,
                              std::string_view attachment_keywords);
bool cacheEnrichAttachments(std::string_view folder, std::string_view uid, std::string_view body_keywords,
                            std::string_view attachment_keywords, std::string_view attachment_exts_json);
uint32_t cacheGetEmailCount(std::string_view folder);
std::string cacheGetEmails(std::string_view folder);
std::string cacheGetFolderMeta(std::string_view folder);
bool cacheSetFolderMeta(std::string_view folder, std::string_view meta_json);
std::string cacheGetStats();
std::string cacheGetAllLabels(std::string_view folder);

// Export and import. An export whose text would not fit in the engine's
// memory fails with a text naming the cause; the store stays as it was.
Result<std::string> cacheExportJson();
std::string cacheExportMeta();
Result<std::string> cacheExportFolder(std::string_view folder);
bool cacheLoadFromJson(std::string_view json);
bool cacheLoadMeta(std::string_view json);
bool cacheLoadFolder(std::string_view json);

// Search
std::string cacheSearch(std::string_view options_json);

}  // namespace norva::engine::api
