// The engine's exports: thin wrappers over the plain functions in api/.
// Texts arrive as (address, length) pairs and go out through the result slot.
#include "api/cache_api.hpp"
#include "api/mail_api.hpp"
#include "api/message_api.hpp"
#include "wasm/boundary.hpp"

using namespace norva::engine;
using wasm::InText;
using wasm::put_bool;
using wasm::put_result;
using wasm::put_text;
using wasm::TextSlot;

// Declares the two parameters of one text: TEXT_ARG(uid) becomes `char *uid_p, size_t uid_n`. TEXT
// must be given the same name, since it rebuilds both identifiers from it.
#define TEXT_ARG(n) char *n##_p, size_t n##_n
// Makes a temporary that owns the buffer and frees it at the end of the full statement, when the
// api call and put_text are done. Use it exactly once for each TEXT_ARG: a second use would free
// the buffer twice, and leaving it out would keep the buffer allocated for good.
#define TEXT(n) InText(n##_p, n##_n)

// No text comes in, yet the version goes out as a held string, so the glue has to release it like
// any other result. The C name has no namespace in the linked program and must stay unique among
// all extern "C" functions.
NORVA_EXPORT("engineVersion") void engine_version_export(TextSlot* out) { put_text(out, api::engineVersion()); }

// ---- message summaries ----

NORVA_EXPORT("parseEmailSummary") void parse_email_summary(TextSlot* out, TEXT_ARG(item), TEXT_ARG(folder)) {
  // Both buffers stay readable until put_text has stored the result, because temporaries die in
  // reverse order only when the whole statement ends.
  put_text(out, api::parseEmailSummary(TEXT(item), TEXT(folder)));
}

NORVA_EXPORT("parseEmailSummaries")
void parse_email_summaries(TextSlot* out, TEXT_ARG(items), TEXT_ARG(folder)) {
  // `items` crosses as a single text and so does the answer: one buffer to allocate for it and one
  // result to release, however much it holds.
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

// Plain integers cross by value and need no buffer. Only `year` is signed; a -1 passed for `month`
// arrives as 4294967295.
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

// No handle is passed, here or in the other cache exports, so they work on state that api:: keeps
// between calls.
NORVA_EXPORT("cacheShutdown") void cache_shutdown() { api::cacheShutdown(); }

// The glue receives the number 0 or 1, not a boolean.
NORVA_EXPORT("cacheIsDirty") uint32_t cache_is_dirty() { return put_bool(api::cacheIsDirty()); }

// Clearing is a call of its own, so the caller decides when the flag is dropped, for instance
// after a save has succeeded.
NORVA_EXPORT("cacheClearDirty") void cache_clear_dirty() { api::cacheClearDirty(); }

NORVA_EXPORT("cacheDirtyFolders") void cache_dirty_folders(TextSlot* out) { put_text(out, api::cacheDirtyFolders()); }

NORVA_EXPORT("cacheClearDirtyFolders") void cache_clear_dirty_folders() { api::cacheClearDirtyFolders(); }

NORVA_EXPORT("cacheClearAll") void cache_clear_all() { api::cacheClearAll(); }

NORVA_EXPORT("cacheClearFolder") void cache_clear_folder(TEXT_ARG(folder)) { api::cacheClearFolder(TEXT(folder)); }

NORVA_EXPORT("cacheEmails") uint32_t cache_emails(TEXT_ARG(folder), TEXT_ARG(emails)) {
  // The return value is computed before the temporaries are destroyed. Both buffers are gone once
  // the call returns, so whatever the api keeps of them must be a copy.
  return put_bool(api::cacheEmails(TEXT(folder), TEXT(emails)));
}

NORVA_EXPORT("cacheIndexAndStore")
uint32_t cache_index_and_store(TEXT_ARG(items), TEXT_ARG(folder), TEXT_ARG(username)) {
  // The api's number goes out as it is, without put_bool, so the glue must not treat it as a 0 or
  // 1 flag.
  return api::cacheIndexAndStore(TEXT(items), TEXT(folder), TEXT(username));
}

NORVA_EXPORT("cacheRemoveEmail") uint32_t cache_remove_email(TEXT_ARG(folder), TEXT_ARG(uid)) {
  // The folder comes before the uid. Both are plain texts, so swapping them would still compile
  // and merely name another message.
  return put_bool(api::cacheRemoveEmail(TEXT(folder), TEXT(uid)));
}

NORVA_EXPORT("cacheUpdateFlags") uint32_t cache_update_flags(TEXT_ARG(folder), TEXT_ARG(uid), TEXT_ARG(flags)) {
  return put_bool(api::cacheUpdateFlags(TEXT(folder), TEXT(uid), TEXT(flags)));
}

NORVA_EXPORT("cacheEnrichSearchContent")
uint32_t cache_enrich_search_content(TEXT_ARG(folder), TEXT_ARG(uid), TEXT_ARG(body), TEXT_ARG(attachments)) {
  // Four texts make eight parameters at the wasm level, in the order of this signature; the glue
  // has to follow it pair by pair.
  return put_bool(api::cacheEnrichSearchContent(TEXT(folder), TEXT(uid), TEXT(body), TEXT(attachments)));
}

NORVA_EXPORT("cacheEnrichAttachments")
uint32_t cache_enrich_attachments(TEXT_ARG(folder), TEXT_ARG(uid), TEXT_ARG(body), TEXT_ARG(attachments),
                                  TEXT_ARG(exts)) {
  // The first four texts stand in the same order as in cacheEnrichSearchContent, and `exts`
  // follows as the fifth, which makes ten parameters.
  return put_bool(api::cacheEnrichAttachments(TEXT(folder), TEXT(uid), TEXT(body), TEXT(attachments), TEXT(exts)));
}

NORVA_EXPORT("cacheGetEmailCount") uint32_t cache_get_email_count(TEXT_ARG(folder)) {
  return api::cacheGetEmailCount(TEXT(folder));
}

NORVA_EXPORT("cacheGetEmails") void cache_get_emails(TextSlot* out, TEXT_ARG(folder)) {
  // An empty text is a result too: the slot then gets length 0 and an address that still has to be
  // released.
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

// Goes through put_text, so unlike its two neighbours this export has no way to hand over an error
// text.
NORVA_EXPORT("cacheExportMeta") void cache_export_meta(TextSlot* out) { put_text(out, api::cacheExportMeta()); }

NORVA_EXPORT("cacheExportFolder") void cache_export_folder(TextSlot* out, TEXT_ARG(folder)) {
  // The argument is released before a failure leaves the call.
  auto text = api::cacheExportFolder(TEXT(folder));
  // In one statement with the api call, the InText would live until put_result returned, which it
  // does not do on a failure, and its destructor would never free the folder's buffer.
  put_result(out, std::move(text));
}

NORVA_EXPORT("cacheLoadFromJson") uint32_t cache_load_from_json(TEXT_ARG(json)) {
  // A failure the api reports comes back as 0 alone, without a reason; only put_result can carry
  // an error text.
  return put_bool(api::cacheLoadFromJson(TEXT(json)));
}

NORVA_EXPORT("cacheLoadMeta") uint32_t cache_load_meta(TEXT_ARG(json)) {
  return put_bool(api::cacheLoadMeta(TEXT(json)));
}

NORVA_EXPORT("cacheLoadFolder") uint32_t cache_load_folder(TEXT_ARG(json)) {
  // Only the JSON is passed, so the folder it belongs to has to come from that text.
  return put_bool(api::cacheLoadFolder(TEXT(json)));
}

// ---- search ----

NORVA_EXPORT("cacheSearch") void cache_search(TextSlot* out, TEXT_ARG(options)) {
  // All options travel in one text, so a new option changes its content and not the signature
  // shared with the glue.
  put_text(out, api::cacheSearch(TEXT(options)));
}

// ---- conversation threading ----

NORVA_EXPORT("normalizeSubject") void normalize_subject(TextSlot* out, TEXT_ARG(subject)) {
  put_text(out, api::normalizeSubject(TEXT(subject)));
}

NORVA_EXPORT("buildThreads") void build_threads(TextSlot* out, TEXT_ARG(emails)) {
  put_text(out, api::buildThreads(TEXT(emails)));
}

NORVA_EXPORT("addEmailToThread") void add_email_to_thread(TextSlot* out, TEXT_ARG(threads), TEXT_ARG(email)) {
  // The threads come in as text and the answer goes out as text; this wrapper keeps no list
  // between calls, so the caller holds the current one.
  put_text(out, api::addEmailToThread(TEXT(threads), TEXT(email)));
}

// Here the uid comes before the folder, the reverse of the cache exports and parseFullEmail.
NORVA_EXPORT("removeEmailFromThread")
void remove_email_from_thread(TextSlot* out, TEXT_ARG(threads), TEXT_ARG(uid), TEXT_ARG(folder)) {
  put_text(out, api::removeEmailFromThread(TEXT(threads), TEXT(uid), TEXT(folder)));
}

// ---- address lists and server search results ----

NORVA_EXPORT("splitAddresses") void split_addresses(TextSlot* out, TEXT_ARG(text)) {
  put_text(out, api::splitAddresses(TEXT(text)));
}

NORVA_EXPORT("parseRecipients") void parse_recipients(TextSlot* out, TEXT_ARG(text)) {
  put_text(out, api::parseRecipients(TEXT(text)));
}

NORVA_EXPORT("parseAddresses") void parse_addresses(TextSlot* out, TEXT_ARG(text)) {
  put_text(out, api::parseAddresses(TEXT(text)));
}

NORVA_EXPORT("processResultMessage") void process_result_message(TextSlot* out, TEXT_ARG(hit)) {
  put_text(out, api::processResultMessage(TEXT(hit)));
}

// A call uses up its buffer. To give the same hit to both processResultMessage and this export,
// the glue must allocate it twice.
NORVA_EXPORT("parseSearchAttachments") void parse_search_attachments(TextSlot* out, TEXT_ARG(hit)) {
  put_text(out, api::parseSearchAttachments(TEXT(hit)));
}

// ---- MIME composer and HTML text tools ----

NORVA_EXPORT("buildMimeMessage") void build_mime_message(TextSlot* out, TEXT_ARG(message), TEXT_ARG(boundary)) {
  // The boundary is supplied by the caller; nothing here generates one.
  put_text(out, api::buildMimeMessage(TEXT(message), TEXT(boundary)));
}

NORVA_EXPORT("encodeQuotedPrintable") void encode_quoted_printable(TextSlot* out, TEXT_ARG(text)) {
  put_text(out, api::encodeQuotedPrintable(TEXT(text)));
}

NORVA_EXPORT("htmlToText") void html_to_text(TextSlot* out, TEXT_ARG(html)) {
  put_text(out, api::htmlToText(TEXT(html)));
}

NORVA_EXPORT("extractInlineImages") void extract_inline_images(TextSlot* out, TEXT_ARG(html)) {
  put_text(out, api::extractInlineImages(TEXT(html)));
}

NORVA_EXPORT("sanitizeFilename") void sanitize_filename(TextSlot* out, TEXT_ARG(name)) {
  put_text(out, api::sanitizeFilename(TEXT(name)));
}

// `max_length` follows the text's address and length as a plain unsigned value, so a negative
// number would arrive as a very large limit.
NORVA_EXPORT("wrapLongLines") void wrap_long_lines(TextSlot* out, TEXT_ARG(text), uint32_t max_length) {
  put_text(out, api::wrapLongLines(TEXT(text), max_length));
}

// ---- full message for the reader ----

NORVA_EXPORT("parseFullEmail")
void parse_full_email(TextSlot* out, TEXT_ARG(elements), TEXT_ARG(folder), TEXT_ARG(uid)) {
  put_text(out, api::parseFullEmail(TEXT(elements), TEXT(folder), TEXT(uid)));
}

// ---- invitations and group members ----

NORVA_EXPORT("extractICalendarRequest") void extract_icalendar_request(TextSlot* out, TEXT_ARG(element)) {
  put_text(out, api::extractICalendarRequest(TEXT(element)));
}

NORVA_EXPORT("extractGroupMembers") void extract_group_members(TextSlot* out, TEXT_ARG(element)) {
  put_text(out, api::extractGroupMembers(TEXT(element)));
}

// ---- signature parser ----

NORVA_EXPORT("parseEmailSignature")
void parse_email_signature(TextSlot* out, TEXT_ARG(text), TEXT_ARG(name), TEXT_ARG(email)) {
  // Three texts of the same type: the order text, name, email is checked by no compiler and must
  // match the glue.
  put_text(out, api::parseEmailSignature(TEXT(text), TEXT(name), TEXT(email)));
}
