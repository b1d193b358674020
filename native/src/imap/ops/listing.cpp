/*
 * Lists a mailbox by bringing the cache up to date and then answering from it. list_messages reads
 * the cached state, scan_mailbox asks the server for as little as that state allows, and
 * reconcile_listing writes the outcome and queries the rows. Database work runs on the blocking
 * pool, apart from the session. The set of verified mailboxes is shared by all listings of the
 * process and decides whether a scan may start from the cached position. When the server cannot be
 * reached or refuses, the cached rows are the answer.
 */
#include "imap/ops/listing.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_set>

#include "imap/cache/cache_jobs.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/helpers/ascii_case.hpp"
#include "imap/ops/fetch_summaries.hpp"

namespace norva::imap {

namespace {

// "<account id>|<mailbox>" of every mailbox whose whole UID set a listing
// of this run has seen; until then a listing scans the mailbox in full.
class VerifiedMailboxes {
 public:
  bool contains(const std::string& key) {
    // Listings may run on several threads, so both methods hold the mutex while they touch the
    // set.
    std::lock_guard<std::mutex> hold(mutex_);
    return keys_.contains(key);
  }
  void add(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    keys_.insert(key);
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> keys_;
};

VerifiedMailboxes& verified_mailboxes() {
  static VerifiedMailboxes set;
  return set;
}

uint32_t capped_sum(uint64_t a, uint64_t b) {
  // The sum is made in 64 bits and then capped, so 4294967295 + 1 stays 4294967295 instead of
  // wrapping to 0.
  return static_cast<uint32_t>(std::min<uint64_t>(a + b, std::numeric_limits<uint32_t>::max()));
}

std::string join_sorted(std::vector<std::string> flags) {
  // Sorting makes the text independent of order, so two flag lists can be compared as strings:
  // Seen, Flagged and Flagged, Seen both give "Flagged,Seen".
  std::sort(flags.begin(), flags.end());
  std::string out;
  for (const auto& f : flags) {
    if (!out.empty()) out += ',';
    out += f;
  }
  return out;
}

asio::awaitable<Result<std::set<uint32_t>>> search_set(ImapSession& session, std::string_view criterion) {
  auto found = co_await uid_search(session, criterion);
  if (!found) co_return error(found.error());
  co_return std::set<uint32_t>(found->begin(), found->end());
}

void refresh_flags(Database& db, const std::string& mailbox, const FlagSets& sets) {
  // All rows are read into memory first, so the table is not changed while the SELECT is still
  // walking it.
  std::vector<std::pair<uint32_t, std::string>> stored;
  if (auto stmt = db.prepare("SELECT uid, flags FROM messages WHERE mailbox = ?1")) {
    stmt->bind(1, mailbox);
    while (true) {
      auto step = stmt->step();
      if (!step || *step == offline::Step::Done) break;
      if (!stmt->is_integer(0)) continue;
      int64_t uid = stmt->int64(0);
      if (uid < 0 || uid > std::numeric_limits<uint32_t>::max()) continue;
      stored.emplace_back(static_cast<uint32_t>(uid), stmt->opt_text(1).value_or(""));
    }
  }
  // One transaction for all updates, rather than a commit for each changed row.
  if (!db.exec("BEGIN DEFERRED")) return;
  auto update = db.prepare("UPDATE messages SET flags = ?1 WHERE mailbox = ?2 AND uid = ?3");
  for (const auto& [uid, text] : stored) {
    std::vector<std::string> fresh = keep_other_flags(text);
    // The server is asked for unseen messages, so Seen is the absence from that set. A row stored
    // as Flagged and Seen whose UID is in both `unseen` and `flagged` ends up as just "Flagged".
    if (!sets.unseen.contains(uid)) fresh.emplace_back("Seen");
    if (sets.flagged.contains(uid)) fresh.emplace_back("Flagged");
    if (sets.answered.contains(uid)) fresh.emplace_back("Answered");
    std::vector<std::string> old;
    for (auto& piece : split_flags(text)) {
      if (!piece.empty()) old.push_back(std::move(piece));
    }
    std::string wanted = join_sorted(std::move(fresh));
    // Rows whose flags did not change are not written.
    if (wanted == join_sorted(std::move(old)) || !update) continue;
    update->reset();
    (void)update->bind(1, wanted).bind(2, mailbox).bind(3, int64_t{uid}).run();
  }
  (void)db.exec("COMMIT");
}

struct ReconcileInput {
  std::string account_id;
  std::string mailbox;
  std::vector<records::MessageSummary> summaries;
  std::optional<std::set<uint32_t>> uid_set;
  std::optional<FlagSets> flag_sets;
  uint32_t lower_bound = 0;
  uint32_t cached_count = 0;
  uint32_t uid_validity = 0;
  uint32_t uidnext = 0;
  uint32_t limit = 0;
};

std::vector<records::MessageSummary> reconcile_listing(ReconcileInput in) {
  auto db = open_mail_cache(in.account_id);
  if (!db) {
    // Without a cache the fetched summaries are the whole answer, sorted newest first by UID and
    // cut to the limit.
    std::stable_sort(in.summaries.begin(), in.summaries.end(),
                     [](const auto& a, const auto& b) { return stored_uid(a.uid) > stored_uid(b.uid); });
    if (in.summaries.size() > in.limit) in.summaries.resize(in.limit);
    // A member of a parameter is not moved on return by itself; without std::move the list would
    // be copied.
    return std::move(in.summaries);
  }
  // New rows go in first so that the flag refresh covers them too, and vanished ones are purged
  // before the final query, so that they do not appear in the answer.
  if (!in.summaries.empty()) upsert_cached_messages(*db, in.mailbox, in.summaries);
  if (in.flag_sets) refresh_flags(*db, in.mailbox, *in.flag_sets);
  if (in.uid_set) purge_vanished_messages(*db, in.mailbox, *in.uid_set);
  std::optional<uint32_t> highest;
  for (const auto& s : in.summaries) {
    if (auto uid = parse_uid(s.uid); uid && (!highest || *uid > *highest)) highest = uid;
  }
  MailboxState state;
  state.uid_validity = in.uid_validity;
  // With nothing new the old mark is kept; writing 0 instead would force a full scan next time.
  state.highest_uid = highest.value_or(in.lower_bound);
  state.uidnext = in.uidnext;
  // The received UID set gives an exact count. Otherwise the scan found the numbers in agreement,
  // and the cached count plus the new rows is used.
  state.msg_count =
      in.uid_set ? static_cast<uint32_t>(in.uid_set->size()) : capped_sum(in.cached_count, in.summaries.size());
  write_mailbox_state(*db, in.mailbox, state);
  return query_cached_messages(*db, in.mailbox, in.limit);
}

}  // namespace

std::vector<std::string> keep_other_flags(std::string_view flags) {
  std::vector<std::string> kept;
  for (auto& piece : split_flags(flags)) {
    if (piece.empty()) continue;
    // The view is for comparing only: "\Seen" is dropped just like "Seen", while "\Draft" is kept
    // with its backslash.
    std::string_view bare = piece;
    while (!bare.empty() && bare.front() == '\\') bare.remove_prefix(1);
    if (ascii_iequals(bare, "Seen") || ascii_iequals(bare, "Flagged") || ascii_iequals(bare, "Answered")) continue;
    kept.push_back(std::move(piece));
  }
  return kept;
}

asio::awaitable<Result<ScanResult>> scan_mailbox(ImapSession& session, const std::string& mailbox,
                                                 const MailboxState& cached, bool verified,
                                                 const std::optional<std::string>& since_uid) {
  auto selected = co_await select_mailbox(session, mailbox);
  if (!selected) co_return error(selected.error());
  ScanResult result;
  result.uid_validity = selected->uid_validity.value_or(0);
  result.exists = selected->exists;
  result.uidnext = selected->uid_next.value_or(0);

  // The cached position is used only when UIDVALIDITY still fits, a highest UID is known and this
  // run has already seen the mailbox's whole UID set.
  const bool full =
      (cached.uid_validity != 0 && cached.uid_validity != result.uid_validity) || cached.highest_uid == 0 || !verified;
  const uint32_t start = full ? 0 : cached.highest_uid;
  // New mail raises UIDNEXT, so a cached 50 and a reported 50 mean there is nothing to fetch. A 0
  // on either side means unknown and leads to a fetch.
  const bool nothing_new = !full && cached.uidnext != 0 && result.uidnext >= 1 && result.uidnext <= cached.uidnext;
  if (!nothing_new) {
    UidSet range = UidSet::from(1);
    if (start > 0) {
      // `since_uid` has a say only in a full scan; otherwise the cached position sets the range.
      range = UidSet::from(capped_sum(start, 1));
    } else if (since_uid) {
      auto since = parse_uid(*since_uid);
      range = UidSet::from(since ? capped_sum(*since, 1) : 2);
    }
    auto fetched = co_await uid_fetch(session, range, kSummaryItems);
    if (!fetched) co_return error(fetched.error());
    result.fetched = std::move(*fetched);
  }

  // Plain statements: GCC 12 miscompiles co_await inside a conditional expression.
  FlagSets sets;
  bool all_sets = true;
  for (auto [criterion, target] : {std::pair{"UNSEEN", &sets.unseen}, std::pair{"FLAGGED", &sets.flagged},
                                   std::pair{"ANSWERED", &sets.answered}}) {
    auto found = co_await search_set(session, criterion);
    if (!found) {
      // One failed search discards all three sets. With a missing unseen set taken as empty,
      // refresh_flags would mark every row Seen.
      all_sets = false;
      break;
    }
    *target = std::move(*found);
  }
  if (all_sets) result.flag_sets = std::move(sets);

  // The range "41:*" can also answer with message 40, which is already in the cached count, so
  // only UIDs above `start` are new.
  uint64_t above = std::count_if(result.fetched.begin(), result.fetched.end(),
                                 [start](const FetchData& f) { return f.uid && *f.uid > start; });
  // With 10 cached and 2 new, an EXISTS of 12 agrees and the search for all UIDs is spared. An
  // EXISTS of 11 shows that a message vanished, and the full set is needed to find out which.
  const bool count_matches = !full && cached.msg_count != 0 && result.exists == capped_sum(cached.msg_count, above);
  if (!count_matches) {
    // A failed search is not an error: the set stays unset, so nothing is purged and the mailbox
    // is not marked as verified.
    if (auto all = co_await search_set(session, "ALL")) result.uid_set = std::move(*all);
  }
  co_return result;
}

asio::awaitable<std::vector<records::MessageSummary>> list_messages(const ImapAdapter& adapter, std::string mailbox,
                                                                    std::optional<std::string> since_uid,
                                                                    uint32_t limit) {
  const std::string& account = adapter.account_id;
  auto read_state = [account, mailbox] { return read_cached_state(account, mailbox); };
  MailboxState cached = co_await on_blocking_pool(std::move(read_state));
  const std::string key = account + "|" + mailbox;
  const bool verified = verified_mailboxes().contains(key);

  std::function<asio::awaitable<Result<ScanResult>>(ImapSession&)> sequence = [&](ImapSession& s) {
    return scan_mailbox(s, mailbox, cached, verified, since_uid);
  };
  auto scanned = co_await run_operation<ScanResult>(adapter, sequence);
  if (!scanned) {
    auto cached_rows = [account, mailbox, limit] { return cached_listing(account, mailbox, limit); };
    co_return co_await on_blocking_pool(std::move(cached_rows));
  }

  uint32_t lower_bound = cached.highest_uid;
  // The same test as in scan_mailbox, acted on here: the old rows go before reconcile_listing
  // writes, and a bound of 0 lets low UIDs of the new numbering in.
  if (cached.uid_validity != 0 && cached.uid_validity != scanned->uid_validity) {
    auto reset = [account, mailbox] {
      reset_cached_mailbox(account, mailbox);
      return true;
    };
    (void)co_await on_blocking_pool(std::move(reset));
    lower_bound = 0;
  }
  ReconcileInput in;
  in.account_id = account;
  in.mailbox = mailbox;
  in.summaries = summaries_from_fetch(scanned->fetched, mailbox, lower_bound);
  in.uid_set = scanned->uid_set;
  in.flag_sets = std::move(scanned->flag_sets);
  in.lower_bound = lower_bound;
  in.cached_count = cached.msg_count;
  in.uid_validity = scanned->uid_validity;
  in.uidnext = scanned->uidnext;
  in.limit = limit;
  // `mutable` lets the job move its captured input on instead of copying it, so it can be run only
  // once.
  auto reconcile = [in = std::move(in)]() mutable { return reconcile_listing(std::move(in)); };
  auto answer = co_await on_blocking_pool(std::move(reconcile));
  // Marked after the reconcile has run, and only if the whole UID set arrived; from then on
  // listings may start at the cached position.
  if (scanned->uid_set) verified_mailboxes().add(key);
  co_return answer;
}

}  // namespace norva::imap
