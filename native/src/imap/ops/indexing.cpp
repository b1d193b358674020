/*
 * Walks all mailboxes of an account over one session, one after the other. For each it compares
 * UIDVALIDITY with the cache, fetches what lies above the highest cached UID, asks for the flags
 * of those messages and for the full list of UIDs, and hands the result to the blocking pool to be
 * stored. A mailbox that cannot be selected or fetched is skipped and the pass goes on; only a
 * missing session or a failed LIST ends it.
 */
#include "imap/ops/indexing.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imap/cache/cache_jobs.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/helpers/fetch_fields.hpp"
#include "imap/ops/fetch_summaries.hpp"

namespace norva::imap {

namespace {

struct IndexedMailbox {
  std::string account_id;
  std::string mailbox;
  std::vector<records::MessageSummary> summaries;
  uint32_t uid_validity = 0;
  uint32_t uidnext = 0;
  uint32_t msg_count = 0;
  uint32_t highest_cached = 0;
  // Unset when the search failed, which is not the same as an empty set: only a set that was
  // really received may lead to a purge.
  std::optional<std::set<uint32_t>> server_uids;
};

void store_indexed_summaries(const IndexedMailbox& in) {
  auto db = open_mail_cache(in.account_id);
  if (!db) return;
  if (!in.summaries.empty()) {
    upsert_cached_messages(*db, in.mailbox, in.summaries);
    MailboxState state;
    state.uid_validity = in.uid_validity;
    state.highest_uid = in.highest_cached;
    // The first readable UID replaces the old mark and later ones only raise it, so summaries 41
    // and 43 leave 43. If none can be read, the old mark stays.
    bool found = false;
    for (const auto& s : in.summaries) {
      if (auto uid = parse_uid(s.uid); uid && (!found || *uid > state.highest_uid)) {
        state.highest_uid = *uid;
        found = true;
      }
    }
    state.uidnext = in.uidnext;
    state.msg_count = in.msg_count;
    write_mailbox_state(*db, in.mailbox, state);
  }
  if (in.server_uids) purge_vanished_messages(*db, in.mailbox, *in.server_uids);
}

// The new summaries of one selected mailbox; nothing when it is skipped.
asio::awaitable<std::optional<IndexedMailbox>> index_mailbox(ImapSession& session, const std::string& account,
                                                             const std::string& mailbox) {
  auto selected = co_await select_mailbox(session, mailbox);
  if (!selected) co_return std::nullopt;
  auto read_state = [account, mailbox] { return read_cached_state(account, mailbox); };
  MailboxState cached = co_await on_blocking_pool(std::move(read_state));

  IndexedMailbox out;
  out.account_id = account;
  out.mailbox = mailbox;
  out.uid_validity = selected->uid_validity.value_or(0);
  out.uidnext = selected->uid_next.value_or(0);
  out.msg_count = selected->exists;
  out.highest_cached = cached.highest_uid;
  // A changed UIDVALIDITY means the old UIDs no longer name the same messages, so the cached rows
  // are reset before new ones are stored. A cached value of 0 means no validity was recorded, and
  // the reset is left out.
  if (cached.uid_validity != out.uid_validity) {
    if (cached.uid_validity != 0) {
      auto reset = [account, mailbox] {
        reset_cached_mailbox(account, mailbox);
        return true;
      };
      (void)co_await on_blocking_pool(std::move(reset));
    }
    out.highest_cached = 0;
  }
  // A mark of 40 starts at 41. At the largest 32-bit value adding 1 would wrap to 0, so the range
  // starts at 1 and the bound given to summaries_from_fetch filters the answers.
  const uint32_t start = out.highest_cached > 0 && out.highest_cached < UINT32_MAX ? out.highest_cached + 1 : 1;
  auto fetched = co_await uid_fetch(session, UidSet::from(start), kSummaryItems);
  // Answers that broke off midway count as nothing fetched; a refusal skips the mailbox.
  if (!fetched && is_session_lost_error(fetched.error())) fetched = std::vector<FetchData>{};
  if (!fetched) co_return std::nullopt;
  out.summaries = summaries_from_fetch(*fetched, mailbox, out.highest_cached);

  if (!out.summaries.empty()) {
    std::vector<uint32_t> uids;
    uids.reserve(out.summaries.size());
    for (auto& s : out.summaries) {
      uids.push_back(stored_uid(s.uid));
      // The flags come from the second fetch alone; a message it does not answer for stays without
      // flags.
      s.flags.clear();
    }
    if (auto flags = co_await uid_fetch(session, UidSet::of(uids), "FLAGS")) {
      for (const auto& answer : *flags) {
        if (!answer.uid || !answer.flags) continue;
        for (auto& s : out.summaries) {
          if (s.uid == std::to_string(*answer.uid)) s.flags = fetch_flag_names(*answer.flags);
        }
      }
    }
  }
  if (auto all = co_await uid_search(session, "ALL")) out.server_uids = std::set<uint32_t>(all->begin(), all->end());
  co_return out;
}

}  // namespace

asio::awaitable<Result<uint64_t>> list_mailbox_messages(const ImapAdapter& adapter) {
  auto guard = co_await account_session(adapter);
  if (!guard) co_return error(guard.error());
  ImapSession& session = guard->session();
  auto listed = co_await list_mailboxes(session, "", "*");
  if (!listed) {
    // A refused LIST leaves the connection usable, while a lost one must not be used again.
    guard->reusable = !is_session_lost_error(listed.error());
    co_return error((guard->reusable ? "LIST: " : "LIST collect: ") + listed.error());
  }
  uint64_t total = 0;
  for (const auto& entry : *listed) {
    auto indexed = co_await index_mailbox(session, adapter.account_id, entry.name);
    if (!indexed) continue;
    // Counted before the move below takes the summaries away.
    total += indexed->summaries.size();
    auto store = [in = std::move(*indexed)] {
      store_indexed_summaries(in);
      return true;
    };
    (void)co_await on_blocking_pool(std::move(store));
  }
  co_return total;
}

}  // namespace norva::imap
