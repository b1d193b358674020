// The per-user outbox queue in "outbox.db": changes waiting to be replayed
// to the server. The native side only keeps the queue; what an entry means
// and when it is retried is the front end's. Every function except the
// schema runs on a connection whose lock the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

inline constexpr const char* kInterruptedText =
    "interrupted: the program ended while this change was being sent; retry or delete it";

Status apply_outbox_schema(Database& db);
// Entries an earlier run left in flight become failed: only the replay's own
// marks move an entry out of flight, so they would otherwise never be due again.
Status fail_interrupted_entries(Database& db);

struct NewOutboxEntry {
  std::string account_id;
  std::string kind;
  std::string target;
  std::string args_json;
  std::optional<int64_t> base_ts;
};
Result<int64_t> enqueue_outbox_entry(Database& db, const NewOutboxEntry& entry, int64_t now);

// Pending entries due at `now`, oldest first; a negative limit is no limit.
Result<json::OrderedValue> due_outbox_entries(Database& db, int64_t now, int64_t limit);
// Every entry that is not done, newest first; unreadable rows are left out.
Result<json::OrderedValue> unfinished_outbox_entries(Database& db, int64_t limit);

Status mark_outbox_inflight(Database& db, int64_t id);
Status mark_outbox_done(Database& db, int64_t id, int64_t now);
Status mark_outbox_failed(Database& db, int64_t id, const std::string& last_error);
Status mark_outbox_pending(Database& db, int64_t id, int64_t next_attempt_at,
                           const std::optional<std::string>& last_error);
Status mark_outbox_conflict(Database& db, int64_t id, const std::string& last_error);
Result<bool> delete_outbox_entry(Database& db, int64_t id);
// Done entries finished before `now - older_than_ms`.
Result<int64_t> purge_done_outbox_entries(Database& db, int64_t now, int64_t older_than_ms);
// {pending, inflight, failed, conflict, done}, always all five.
Result<json::OrderedValue> outbox_counts(Database& db);

}  // namespace norva::offline
