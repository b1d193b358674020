// The engine's exports: thin wrappers over the plain functions in api/.
// Texts arrive as (address, length) pairs and go out through the result slot.
#include "api/cache_api.hpp"
#include "api/mail_api.hpp"
#include "wasm/boundary.hpp"

using namespace norva::engine;
using wasm::InText;
using wasm::put_bool;
using wasm::put_result;
using wasm::put_text;
using wasm::TextSlot;

#define TEXT_ARG(n) char *n##_p, size_t n##_n
#define TEXT(n) InText(n##_p, n##_n)

NORVA_EXPORT("engineVersion") void engine_version_export(TextSlot* out) { put_text(out, api::engineVersion()); }

// ---- message summaries ----

NORVA_EXPORT("parseEmailSummary") void parse_email_summary(TextSlot* out, TEXT_ARG(item), TEXT_ARG(folder)) {
  put_text(out, api::parseEmailSummary(TEXT(item), TEXT(folder)));
}

NORVA_EXPORT("parseEmailSummaries")
void parse_email_summaries(TextSlot* out, TEXT_ARG(items), TEXT_ARG(folder)) {
  put_text(out, api::parseEmailSummaries(TEXT(items), TEXT(folder)));
}

NORVA_EXPORT("parseDate") void parse_date(TextSlot* out, TEXT_ARG(text)) { put_text(out, api::parseDate(TEXT(text))); }

NORVA_EXPORT("resolveFlags") void resolve_flags(TextSlot* out, TEXT_ARG(flags)) {
  put_text(out, api::resolveFlags(TEXT(flags)));
}

// ---- server dates and dictionary texts ----

NORVA_EXPORT("parseZENRODate") void parse_zenro_date(TextSlot* out, TEXT_ARG(text)) {
  put_text(out, api::parseZENRODate(TEXT(text)));
}

NORVA_EXPORT("formatZENRODate")
void format_zenro_date(TextSlot* out, int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t min,
                       uint32_t sec) {
  put_text(out, api::formatZENRODate(year, month, day, hour, min, sec));
}

NORVA_EXPORT("parseOVKDictionary") void parse_ovk_dictionary(TextSlot* out, TEXT_ARG(text)) {
  put_text(out, api::parseOVKDictionary(TEXT(text)));
}

// ---- mailbox tree ----

NORVA_EXPORT("buildMailboxTree")
void build_mailbox_tree(TextSlot* out, TEXT_ARG(mailboxes), TEXT_ARG(order)) {
  put_text(out, api::buildMailboxTree(TEXT(mailboxes), TEXT(order)));
}

// ---- index entries ----

NORVA_EXPORT("createEmailIndex")
void create_email_index(TextSlot* out, TEXT_ARG(item), TEXT_ARG(folder), TEXT_ARG(username)) {
  put_text(out, api::createEmailIndex(TEXT(item), TEXT(folder), TEXT(username)));
}

NORVA_EXPORT("createEmailIndexBatch")
void create_email_index_batch(TextSlot* out, TEXT_ARG(items), TEXT_ARG(folder), TEXT_ARG(username)) {
  put_text(out, api::createEmailIndexBatch(TEXT(items), TEXT(folder), TEXT(username)));
}

// ---- index cache store ----

NORVA_EXPORT("cacheInit") uint32_t cache_init(TEXT_ARG(username)) { return put_bool(api::cacheInit(TEXT(username))); }

NORVA_EXPORT("cacheShutdown") void cache_shutdown() { api::cacheShutdown(); }

NORVA_EXPORT("cacheIsDirty") uint32_t cache_is_dirty() { return put_bool(api::cacheIsDirty()); }

NORVA_EXPORT("cacheClearDirty") void cache_clear_dirty() { api::cacheClearDirty(); }

NORVA_EXPORT("cacheDirtyFolders") void cache_dirty_folders(TextSlot* out) { put_text(out, api::cacheDirtyFolders()); }

NORVA_EXPORT("cacheClearDirtyFolders") void cache_clear_dirty_folders() { api::cacheClearDirtyFolders(); }

NORVA_EXPORT("cacheClearAll") void cache_clear_all() { api::cacheClearAll(); }

NORVA_EXPORT("cacheClearFolder") void cache_clear_folder(TEXT_ARG(folder)) { api::cacheClearFolder(TEXT(folder)); }

NORVA_EXPORT("cacheEmails") uint32_t cache_emails(TEXT_ARG(folder), TEXT_ARG(emails)) {
  return put_bool(api::cacheEmails(TEXT(folder), TEXT(emails)));
}

NORVA_EXPORT("cacheIndexAndStore")
uint32_t cache_index_and_store(TEXT_ARG(items), TEXT_ARG(folder), TEXT_ARG(username)) {
  return api::cacheIndexAndStore(TEXT(items), TEXT(folder), TEXT(username));
}

NORVA_EXPORT("cacheRemoveEmail") uint32_t cache_remove_email(TEXT_ARG(folder), TEXT_ARG(uid)) {
  return put_bool(api::cacheRemoveEmail(TEXT(folder), TEXT(uid)));
}

NORVA_EXPORT("cacheUpdateFlags") uint32_t cache_update_flags(TEXT_ARG(folder), TEXT_ARG(uid), TEXT_ARG(flags)) {
  return put_bool(api::cacheUpdateFlags(TEXT(folder), TEXT(uid), TEXT(flags)));
}

NORVA_EXPORT("cacheEnrichSearchContent")
uint32_t cache_enrich_search_content(TEXT_ARG(folder), TEXT_ARG(uid), TEXT_ARG(body), TEXT_ARG(attachments)) {
  return put_bool(api::cacheEnrichSearchContent(TEXT(folder), TEXT(uid), TEXT(body), TEXT(attachments)));
}

NORVA_EXPORT("cacheEnrichAttachments")
uint32_t cache_enrich_attachments(TEXT_ARG(folder), TEXT_ARG(uid), TEXT_ARG(body), TEXT_ARG(attachments),
                                  TEXT_ARG(exts)) {
  return put_bool(api::cacheEnrichAttachments(TEXT(folder), TEXT(uid), TEXT(body), TEXT(attachments), TEXT(exts)));
}

NORVA_EXPORT("cacheGetEmailCount") uint32_t cache_get_email_count(TEXT_ARG(folder)) {
  return api::cacheGetEmailCount(TEXT(folder));
}

NORVA_EXPORT("cacheGetEmails") void cache_get_emails(TextSlot* out, TEXT_ARG(folder)) {
  put_text(out, api::cacheGetEmails(TEXT(folder)));
}

NORVA_EXPORT("cacheGetFolderMeta") void cache_get_folder_meta(TextSlot* out, TEXT_ARG(folder)) {
  put_text(out, api::cacheGetFolderMeta(TEXT(folder)));
}

NORVA_EXPORT("cacheSetFolderMeta") uint32_t cache_set_folder_meta(TEXT_ARG(folder), TEXT_ARG(meta)) {
  return put_bool(api::cacheSetFolderMeta(TEXT(folder), TEXT(meta)));
}

NORVA_EXPORT("cacheGetStats") void cache_get_stats(TextSlot* out) { put_text(out, api::cacheGetStats()); }

NORVA_EXPORT("cacheGetAllLabels") void cache_get_all_labels(TextSlot* out, TEXT_ARG(folder)) {
  put_text(out, api::cacheGetAllLabels(TEXT(folder)));
}

// ---- export and import ----

NORVA_EXPORT("cacheExportJson") void cache_export_json(TextSlot* out) { put_result(out, api::cacheExportJson()); }

NORVA_EXPORT("cacheExportMeta") void cache_export_meta(TextSlot* out) { put_text(out, api::cacheExportMeta()); }

NORVA_EXPORT("cacheExportFolder") void cache_export_folder(TextSlot* out, TEXT_ARG(folder)) {
  // The argument is released before a failure leaves the call.
  auto text = api::cacheExportFolder(TEXT(folder));
  put_result(out, std::move(text));
}

NORVA_EXPORT("cacheLoadFromJson") uint32_t cache_load_from_json(TEXT_ARG(json)) {
  return put_bool(api::cacheLoadFromJson(TEXT(json)));
}

NORVA_EXPORT("cacheLoadMeta") uint32_t cache_load_meta(TEXT_ARG(json)) {
  return put_bool(api::cacheLoadMeta(TEXT(json)));
}

NORVA_EXPORT("cacheLoadFolder") uint32_t cache_load_folder(TEXT_ARG(json)) {
  return put_bool(api::cacheLoadFolder(TEXT(json)));
}

// ---- search ----

NORVA_EXPORT("cacheSearch") void cache_search(TextSlot* out, TEXT_ARG(options)) {
  put_text(out, api::cacheSearch(TEXT(options)));
}
