/*
 * Binds command names to the offline functions, so that a request arriving through the dispatcher
 * ends in a call on one shared OfflineStore. Each handler is a small lambda that pulls named
 * arguments out of the request, in camel case, and passes them on by position; the function's
 * Result is the handler's result. Storage rules stay out of the handlers, which only choose which
 * arguments are required and which are optional. Registration itself opens no database and asks
 * for no directory, since that happens when a command runs.
 */
#include "offline/register_commands.hpp"

#include "ipc/blocking.hpp"
#include "offline/commands.hpp"

namespace norva::offline {

// The handlers keep the store by reference, so it must live for as long as the dispatcher can
// still run them. Each directory callback is moved into the one handler that uses it, and is empty
// or unspecified for code added after that point.
void register_offline_commands(ipc::Dispatcher& d, OfflineStore& s,
                               std::function<Result<std::filesystem::path>()> app_data_dir,
                               std::function<std::filesystem::path()> imap_cache_dir) {
  using A = ipc::Args;
  // Database and file work waits on the blocking pool, never on a task thread.
  using ipc::on_blocking_result;
  using std::string;
  // Root, user and inventory.
  on_blocking_result(d, "offline_set_current_user",
                     [&s](const A& a) { return offline_set_current_user(s, a.text("username")); });
  on_blocking_result(d, "offline_clear_current_user", [&s](const A&) { return offline_clear_current_user(s); });
  on_blocking_result(d, "offline_root_path", [&s](const A&) { return offline_root_path(s); });
  // The directory is asked for on each call, not at registration. Its Result is passed on
  // unopened, so that offline_init decides whether a failure matters; with a root already set it
  // does not.
  on_blocking_result(d, "offline_init", [&s, app_data_dir = std::move(app_data_dir)](const A&) {
    return offline_init(s, app_data_dir());
  });
  on_blocking_result(d, "offline_inventory", [&s](const A&) { return offline_inventory(s); });
  // Blobs.
  on_blocking_result(d, "offline_blob_put_base64",
                     [&s](const A& a) { return offline_blob_put_base64(s, a.text("dataB64")); });
  on_blocking_result(d, "offline_blob_stats", [&s](const A&) { return offline_blob_stats(s); });
  on_blocking_result(d, "offline_blob_exists", [&s](const A& a) { return offline_blob_exists(s, a.text("sha")); });
  on_blocking_result(d, "offline_blob_delete", [&s](const A& a) { return offline_blob_delete(s, a.text("sha")); });
  on_blocking_result(d, "offline_blob_get_base64",
                     [&s](const A& a) { return offline_blob_get_base64(s, a.text("sha")); });
  // Stored bodies.
  on_blocking_result(d, "offline_body_put", [&s](const A& a) {
    // Account, folder and uid together name one body, in this order throughout the body and
    // attachment commands. All three are text, so a swapped pair would still compile and address a
    // different body. The four content fields are optional, and an absent one is passed on as
    // absent instead of as empty text.
    return offline_body_put(s, a.text("accountId"), a.text("folder"), a.text("uid"), a.opt<string>("html"),
                            a.opt<string>("text"), a.opt<string>("cidJson"), a.opt<string>("headersJson"));
  });
  on_blocking_result(d, "offline_body_get", [&s](const A& a) {
    return offline_body_get(s, a.text("accountId"), a.text("folder"), a.text("uid"));
  });
  on_blocking_result(d, "offline_body_has", [&s](const A& a) {
    return offline_body_has(s, a.text("accountId"), a.text("folder"), a.text("uid"));
  });
  on_blocking_result(d, "offline_body_delete", [&s](const A& a) {
    return offline_body_delete(s, a.text("accountId"), a.text("folder"), a.text("uid"));
  });
  on_blocking_result(d, "offline_body_delete_batch", [&s](const A& a) {
    // One account and one folder apply to the whole list, so uids from two folders need two calls.
    return offline_body_delete_batch(s, a.text("accountId"), a.text("folder"), a.text_list("uids"));
  });
  on_blocking_result(d, "offline_body_wipe_folder",
                     [&s](const A& a) { return offline_body_wipe_folder(s, a.text("accountId"), a.text("folder")); });
  on_blocking_result(d, "offline_body_stats_by_folder", [&s](const A&) { return offline_body_stats_by_folder(s); });
  on_blocking_result(d, "offline_body_search_backfill", [&s](const A&) { return offline_body_search_backfill(s); });
  on_blocking_result(d, "offline_body_wipe_all", [&s](const A&) { return offline_body_wipe_all(s); });
  // The amount is required: the caller says how many bytes to free, and no default is supplied
  // here.
  on_blocking_result(d, "offline_body_evict_lru",
                     [&s](const A& a) { return offline_body_evict_lru(s, a.integer("bytesToFree")); });
  on_blocking_result(d, "offline_body_missing_uids", [&s](const A& a) {
    // The list is read from "candidateUids", not from "uids" as in the batch delete and the bulk
    // read. A caller that reuses the other key would not reach this argument.
    return offline_body_missing_uids(s, a.text("accountId"), a.text("folder"), a.text_list("candidateUids"));
  });
  on_blocking_result(d, "offline_body_get_many", [&s](const A& a) {
    return offline_body_get_many(s, a.text("accountId"), a.text("folder"), a.text_list("uids"));
  });
  on_blocking_result(d, "offline_body_stats", [&s](const A&) { return offline_body_stats(s); });
  // As with the data directory, the cache directory is looked up on every run, so the scan uses
  // the path that holds at that moment.
  on_blocking_result(d, "offline_bodies_reconcile_imap", [&s, imap_cache_dir = std::move(imap_cache_dir)](const A&) {
    return offline_bodies_reconcile_imap(s, imap_cache_dir());
  });
  // Body search.
  on_blocking_result(d, "offline_body_search", [&s](const A& a) {
    // Only the query is required. Account, folder, limit and order are passed on as optionals,
    // which leaves the defaults to offline_body_search.
    return offline_body_search(s, a.text("query"), a.opt<string>("accountId"), a.opt<string>("folder"),
                               a.opt<int64_t>("limit"), a.opt<string>("orderBy"));
  });
  on_blocking_result(d, "offline_body_search_count", [&s](const A& a) {
    // Takes the same query, account and folder as the search, so that a count can be asked for the
    // same filter. Limit and order have no place in a count.
    return offline_body_search_count(s, a.text("query"), a.opt<string>("accountId"), a.opt<string>("folder"));
  });
  // Attachments and files.
  on_blocking_result(d, "offline_attachment_put", [&s](const A& a) {
    // The part id extends the body's three-part key, so one mail can hold several attachments. The
    // size is the number the caller states, and is not measured from the base64 data here.
    return offline_attachment_put(s, a.text("accountId"), a.text("folder"), a.text("uid"), a.text("partId"),
                                  a.opt<string>("filename"), a.opt<string>("mime"), a.integer("size"),
                                  a.text("dataB64"));
  });
  on_blocking_result(d, "offline_attachment_get", [&s](const A& a) {
    return offline_attachment_get(s, a.text("accountId"), a.text("folder"), a.text("uid"), a.text("partId"),
                                  a.flag("includeData"));
  });
  on_blocking_result(d, "offline_attachment_has", [&s](const A& a) {
    return offline_attachment_has(s, a.text("accountId"), a.text("folder"), a.text("uid"), a.text("partId"));
  });
  on_blocking_result(d, "offline_file_has", [&s](const A& a) { return offline_file_has(s, a.text("path")); });
  on_blocking_result(d, "offline_attachment_stats", [&s](const A&) { return offline_attachment_stats(s); });
  on_blocking_result(d, "offline_attachment_text_search", [&s](const A& a) {
    // Unlike the body search, this one takes no account or folder filter, only the query and an
    // optional limit.
    return offline_attachment_text_search(s, a.text("query"), a.opt<int64_t>("limit"));
  });
  on_blocking_result(d, "offline_find_bodies_needing_attachment_backfill", [&s](const A& a) {
    return offline_find_bodies_needing_attachment_backfill(s, a.opt<int64_t>("limit"));
  });
  on_blocking_result(d, "offline_count_bodies_needing_attachment_backfill",
                     [&s](const A&) { return offline_count_bodies_needing_attachment_backfill(s); });
  on_blocking_result(d, "offline_file_put", [&s](const A& a) {
    // A file is addressed by its path alone, without account or folder. The modification time may
    // be absent, but the size may not.
    return offline_file_put(s, a.text("path"), a.integer("size"), a.opt<int64_t>("mtime"), a.text("dataB64"));
  });
  on_blocking_result(d, "offline_file_get",
                     [&s](const A& a) { return offline_file_get(s, a.text("path"), a.flag("includeData")); });
  on_blocking_result(d, "offline_file_stats", [&s](const A&) { return offline_file_stats(s); });
  // Module items and backfill stamps.
  on_blocking_result(d, "offline_module_put", [&s](const A& a) {
    // Module, account and item id form the key, and the read and delete commands below pass them
    // in the same order. The raw form is required, while the parsed form and the server's
    // modification time may be absent.
    return offline_module_put(s, a.text("module"), a.text("accountId"), a.text("itemId"), a.text("raw"),
                              a.opt<string>("parsedJson"), a.opt<int64_t>("serverMtime"));
  });
  on_blocking_result(d, "offline_module_get", [&s](const A& a) {
    return offline_module_get(s, a.text("module"), a.text("accountId"), a.text("itemId"));
  });
  on_blocking_result(d, "offline_module_get_all",
                     [&s](const A& a) { return offline_module_get_all(s, a.text("module"), a.text("accountId")); });
  on_blocking_result(d, "offline_module_delete", [&s](const A& a) {
    return offline_module_delete(s, a.text("module"), a.text("accountId"), a.text("itemId"));
  });
  on_blocking_result(d, "offline_backfill_stamp_get",
                     [&s](const A& a) { return offline_backfill_stamp_get(s, a.text("accountId"), a.text("folder")); });
  on_blocking_result(d, "offline_backfill_stamp_set", [&s](const A& a) {
    // The stamp is kept per account and folder, and the get command above looks it up by the same
    // pair.
    return offline_backfill_stamp_set(s, a.text("accountId"), a.text("folder"), a.text("syncId"));
  });
  // Outbox.
  on_blocking_result(d, "offline_outbox_enqueue", [&s](const A& a) {
    // An absent "baseTs" stays an empty optional all the way into the entry, so it remains
    // distinct from a timestamp of 0.
    return offline_outbox_enqueue(s, a.text("accountId"), a.text("kind"), a.text("target"), a.text("argsJson"),
                                  a.opt<int64_t>("baseTs"));
  });
  // The limit is required for both outbox listings, whereas the search and backfill commands
  // accept a request without one.
  on_blocking_result(d, "offline_outbox_pending",
                     [&s](const A& a) { return offline_outbox_pending(s, a.integer("limit")); });
  on_blocking_result(d, "offline_outbox_all", [&s](const A& a) { return offline_outbox_all(s, a.integer("limit")); });
  on_blocking_result(d, "offline_outbox_mark_inflight",
                     [&s](const A& a) { return offline_outbox_mark_inflight(s, a.integer("id")); });
  on_blocking_result(d, "offline_outbox_mark_done",
                     [&s](const A& a) { return offline_outbox_mark_done(s, a.integer("id")); });
  on_blocking_result(d, "offline_outbox_mark_failed",
                     [&s](const A& a) { return offline_outbox_mark_failed(s, a.integer("id"), a.text("lastError")); });
  on_blocking_result(d, "offline_outbox_mark_pending", [&s](const A& a) {
    // The id and the time are both integers, so the compiler would not notice if they were
    // swapped.
    return offline_outbox_mark_pending(s, a.integer("id"), a.integer("nextAttemptAt"), a.opt<string>("lastError"));
  });
  on_blocking_result(d, "offline_outbox_mark_conflict", [&s](const A& a) {
    return offline_outbox_mark_conflict(s, a.integer("id"), a.text("lastError"));
  });
  on_blocking_result(d, "offline_outbox_delete",
                     [&s](const A& a) { return offline_outbox_delete(s, a.integer("id")); });
  on_blocking_result(d, "offline_outbox_purge_done",
                     [&s](const A& a) { return offline_outbox_purge_done(s, a.integer("olderThanMs")); });
  on_blocking_result(d, "offline_outbox_counts", [&s](const A&) { return offline_outbox_counts(s); });
}

}  // namespace norva::offline
