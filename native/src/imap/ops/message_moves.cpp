/*
 * Carries out batch moves, copies and deletes of messages named by UID. Each public batch call
 * returns at once for an empty list, then checks the names and builds the UID set before it asks
 * for a session. Moves and deletes differ only in the Placement they build: place() runs
 * place_sequence with it and then drops the cached rows. Copies use neither. Two facts are kept on
 * the adapter between calls: whether UID MOVE works, and which mailbox is the trash.
 */
#include "imap/ops/message_moves.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <utility>

#include "imap/adapter/imap_log.hpp"
#include "imap/cache/cache_jobs.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/helpers/ascii_case.hpp"
#include "imap/helpers/mailbox_names.hpp"
#include "imap/ops/flags.hpp"
#include "imap/ops/trash_folder.hpp"

namespace norva::imap {

namespace {

using Clock = std::chrono::steady_clock;

// Searched for anywhere in an error text that is already lower-cased, so new entries must be
// lower-case as well.
constexpr std::array<std::string_view, 5> kRefusalWords = {"bad", "unknown", "unrecognized", "unrecognised",
                                                           "not supported"};

// Where the messages go: `target` none deletes them for good.
struct Placement {
  std::string_view label;  // "move_batch" or "delete_batch", for the debug log
  // The mailbox and the set are borrowed: the batch functions hold both in their own frames until
  // place() has finished.
  const std::string& mailbox;
  const UidSet& set;
  // Only reported in the log; the commands work from `set`.
  size_t count = 0;
  std::optional<std::string> target;
};

// The cast truncates, so 1.9 ms is logged as "1".
std::string whole_ms(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Flags the messages \Deleted and expunges the mailbox: the plain EXPUNGE,
// so messages another client marked \Deleted go too.
asio::awaitable<Status> flag_and_expunge(ImapSession& session, const UidSet& set) {
  const std::vector<std::string> deleted{"\\Deleted"};
  // The flag has to come first, because EXPUNGE removes only messages marked \Deleted; a failed
  // STORE returns before anything is expunged. "+FLAGS" adds to the flags a message has instead of
  // replacing them.
  auto stored = co_await uid_store(session, set, "+FLAGS", deleted);
  if (!stored) co_return error(stored.error());
  auto expunged = co_await expunge(session);
  if (!expunged) co_return error(expunged.error());
  co_return ok();
}

// UID commands act on the selected mailbox, so the source is selected first. Then one of three
// ways is taken: flag and expunge when there is no target, UID MOVE, or a copy followed by flag
// and expunge.
asio::awaitable<Status> place_sequence(ImapSession& session, ImapAdapter& adapter, const Placement& p) {
  const std::string label = "[" + std::string(p.label) + "] ";
  const Clock::time_point started = Clock::now();
  auto selected = co_await select_mailbox(session, p.mailbox);
  if (!selected) co_return error(selected.error());
  if (!p.target) co_return co_await flag_and_expunge(session, p.set);
  const std::string& target = *p.target;

  // Any state but kMoveUnsupported makes the attempt, so an adapter that does not know yet learns
  // from its first move.
  if (adapter.move_support.load() != kMoveUnsupported) {
    const Clock::time_point move_started = Clock::now();
    auto moved = co_await uid_move(session, p.set, target);
    if (moved) {
      adapter.move_support.store(kMoveWorks);
      imap_log(label + "uid_mv OK " + std::to_string(p.count) + " uids " + p.mailbox + " -> " + target + " (SELECT " +
               whole_ms(move_started - started) + "ms + MOVE " + whole_ms(Clock::now() - move_started) + "ms)");
      co_return ok();
    }
    const std::string lowered = ascii_lower(moved.error());
    // Only a text that reads like an unknown command goes on to the copy. Any other failure is
    // returned unchanged and leaves move_support alone, so later batches still try UID MOVE.
    if (!is_move_refusal(lowered)) co_return error(moved.error());
    adapter.move_support.store(kMoveUnsupported);
    imap_log(label + "UID MOVE not supported (" + lowered + "), falling back to COPY+STORE+EXPUNGE");
  }
  if (p.label == "delete_batch") {
    imap_log(label + p.mailbox + ": UID COPY " + p.set.text() + " -> " + target + " (quoted)");
  }
  auto copied = co_await uid_copy(session, p.set, target);
  // Nothing may be flagged until the copy has succeeded: returning here keeps the originals when
  // the target did not take them.
  if (!copied) co_return error(copied.error());
  co_return co_await flag_and_expunge(session, p.set);
}

// A failed sequence returns before the cache job, so rows go only for messages the server has
// dealt with. The job's own outcome is ignored, because by then the server's work is done and a
// cache failure must not be reported as a failed move.
asio::awaitable<Status> place(ImapAdapter& adapter, const std::vector<std::string>& uids, const Placement& p) {
  std::function<asio::awaitable<Status>(ImapSession&)> sequence = [&](ImapSession& s) {
    return place_sequence(s, adapter, p);
  };
  auto placed = co_await run_operation<Unit>(adapter, sequence);
  if (!placed) co_return placed;
  // The rows go before the answer, so a listing that follows does not show them.
  auto job = [account = adapter.account_id, mailbox = p.mailbox, uids] {
    remove_cached_messages(account, mailbox, uids);
    return true;
  };
  (void)co_await on_blocking_pool(std::move(job));
  co_return ok();
}

// The source messages stay where they are, so unlike a move this leaves no cached rows to remove.
asio::awaitable<Status> copy_sequence(ImapSession& session, const std::string& mailbox, const UidSet& set,
                                      const std::string& target) {
  auto selected = co_await select_mailbox(session, mailbox);
  if (!selected) co_return error(selected.error());
  auto copied = co_await uid_copy(session, set, target);
  if (!copied) co_return error(copied.error());
  co_return ok();
}

Status check_names(const std::string& mailbox, const std::string& target) {
  if (auto checked = check_mailbox_argument(mailbox); !checked) return checked;
  return check_mailbox_argument(target);
}

}  // namespace

// The search is case-sensitive: "unknown command" is a refusal, "Unknown command" is not, so
// callers lower-case first. An empty text is no refusal.
bool is_move_refusal(std::string_view lowered_error) {
  return std::any_of(kRefusalWords.begin(), kRefusalWords.end(),
                     [&](std::string_view word) { return lowered_error.find(word) != std::string_view::npos; });
}

// Two layers of optional are at work: the outer one says whether the lookup has been done, the
// inner one whether the account has a trash. An account known to have none is therefore not looked
// up again. The first check spares callers the lock once the answer is there.
asio::awaitable<Result<std::optional<std::string>>> account_trash(ImapAdapter& adapter) {
  if (auto known = adapter.trash_mailbox.get()) co_return std::move(*known);
  auto filling = co_await adapter.trash_mailbox.lock_filling();
  // Another task may have filled it while this one waited.
  if (auto known = adapter.trash_mailbox.get()) co_return std::move(*known);
  auto found = co_await resolve_trash_folder(adapter);
  if (!found) co_return error(found.error());
  // Filled while `filling` is still held, so a task waiting for the lock finds the answer on its
  // second check.
  adapter.trash_mailbox.fill(*found);
  co_return std::move(*found);
}

asio::awaitable<Status> move_messages_batch(ImapAdapter& adapter, std::string mailbox, std::vector<std::string> uids,
                                            std::string target) {
  if (uids.empty()) co_return ok();
  if (auto checked = check_names(mailbox, target); !checked) co_return checked;
  auto set = message_set(uids);
  if (!set) co_return error(set.error());
  // A move always sets the target, so it cannot take the branch of place_sequence that deletes for
  // good.
  const Placement placement{"move_batch", mailbox, *set, uids.size(), target};
  co_return co_await place(adapter, uids, placement);
}

asio::awaitable<Status> copy_messages_batch(const ImapAdapter& adapter, std::string mailbox,
                                            std::vector<std::string> uids, std::string target) {
  if (uids.empty()) co_return ok();
  if (auto checked = check_names(mailbox, target); !checked) co_return checked;
  auto set = message_set(uids);
  if (!set) co_return error(set.error());
  std::function<asio::awaitable<Status>(ImapSession&)> sequence = [&](ImapSession& s) {
    return copy_sequence(s, mailbox, *set, target);
  };
  co_return co_await run_operation<Unit>(adapter, sequence);
}

asio::awaitable<Status> delete_messages_batch(ImapAdapter& adapter, std::string mailbox,
                                              std::vector<std::string> uids) {
  if (uids.empty()) co_return ok();
  if (auto checked = check_mailbox_argument(mailbox); !checked) co_return checked;
  auto set = message_set(uids);
  if (!set) co_return error(set.error());
  // Without a definite answer nothing is deleted: guessing "no trash" would
  // destroy mail that should have gone to the trash.
  auto trash = co_await account_trash(adapter);
  if (!trash) co_return error(trash.error());
  std::optional<std::string> target = std::move(*trash);
  // Clearing the target makes place_sequence flag and expunge instead of moving messages into the
  // mailbox they are in. ASCII case is ignored, so with "Trash" as the trash, a delete in "trash"
  // is final too.
  if (target && ascii_iequals(*target, mailbox)) target.reset();
  const Placement placement{"delete_batch", mailbox, *set, uids.size(), std::move(target)};
  co_return co_await place(adapter, uids, placement);
}

}  // namespace norva::imap
