// Commands over the current user's outbox queue.
#include "offline/commands.hpp"
#include "offline/outbox.hpp"

namespace norva::offline {

// Passes each outbox command to a queue function inside with_outbox_db, which supplies the open
// Database, and hands back the value or failure that comes out. No state is kept here: the entries
// live in the database, and the clock is the store's now_millis. Enqueue, pending, mark done and
// purge read that clock inside the callback, not before it, so time spent waiting for the queue
// does not make the stamp stale.
Result<int64_t> offline_outbox_enqueue(OfflineStore& store, const std::string& account_id, const std::string& kind,
                                       const std::string& target, const std::string& args_json,
                                       const std::optional<int64_t>& base_ts) {
  return with_outbox_db(store, [&](Database& db) {
    return enqueue_outbox_entry(db, {account_id, kind, target, args_json, base_ts}, store.now_millis());
  });
}

Result<json::OrderedValue> offline_outbox_pending(OfflineStore& store, int64_t limit) {
  // The time is read once the queue is locked, so no later mark is missed.
  return with_outbox_db(store, [&](Database& db) { return due_outbox_entries(db, store.now_millis(), limit); });
}

Result<json::OrderedValue> offline_outbox_all(OfflineStore& store, int64_t limit) {
  return with_outbox_db(store, [&](Database& db) { return unfinished_outbox_entries(db, limit); });
}

Status offline_outbox_mark_inflight(OfflineStore& store, int64_t id) {
  return with_outbox_db(store, [&](Database& db) { return mark_outbox_inflight(db, id); });
}

Status offline_outbox_mark_done(OfflineStore& store, int64_t id) {
  return with_outbox_db(store, [&](Database& db) { return mark_outbox_done(db, id, store.now_millis()); });
}

Status offline_outbox_mark_failed(OfflineStore& store, int64_t id, const std::string& last_error) {
  return with_outbox_db(store, [&](Database& db) { return mark_outbox_failed(db, id, last_error); });
}

// The caller picks the next attempt time, so no clock is read here. The error text may be absent,
// while marking an entry failed or in conflict requires one.
Status offline_outbox_mark_pending(OfflineStore& store, int64_t id, int64_t next_attempt_at,
                                   const std::optional<std::string>& last_error) {
  return with_outbox_db(store, [&](Database& db) { return mark_outbox_pending(db, id, next_attempt_at, last_error); });
}

Status offline_outbox_mark_conflict(OfflineStore& store, int64_t id, const std::string& last_error) {
  return with_outbox_db(store, [&](Database& db) { return mark_outbox_conflict(db, id, last_error); });
}

Result<bool> offline_outbox_delete(OfflineStore& store, int64_t id) {
  return with_outbox_db(store, [&](Database& db) { return delete_outbox_entry(db, id); });
}

// The current time and the age in milliseconds go down as two separate values, and nothing is
// subtracted here. A caller therefore passes a span such as 86400000 for one day, not a point in
// time.
Result<int64_t> offline_outbox_purge_done(OfflineStore& store, int64_t older_than_ms) {
  return with_outbox_db(store,
                        [&](Database& db) { return purge_done_outbox_entries(db, store.now_millis(), older_than_ms); });
}

Result<json::OrderedValue> offline_outbox_counts(OfflineStore& store) {
  return with_outbox_db(store, [](Database& db) { return outbox_counts(db); });
}

}  // namespace norva::offline
