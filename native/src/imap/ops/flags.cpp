/*
 * Replaces the flags of a batch of messages on the server and then in the cache. The mailbox name,
 * the UIDs and the flags are all checked before run_operation is called, so bad input never costs
 * a session. The cache is written only after the server has accepted the change.
 */
#include "imap/ops/flags.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "imap/cache/cache_jobs.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/helpers/fetch_fields.hpp"
#include "imap/helpers/mailbox_names.hpp"

namespace norva::imap {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSystemFlags = {{{"Seen", "\\Seen"},
                                                                                        {"Answered", "\\Answered"},
                                                                                        {"Flagged", "\\Flagged"},
                                                                                        {"Deleted", "\\Deleted"},
                                                                                        {"Draft", "\\Draft"}}};

asio::awaitable<Status> store_sequence(ImapSession& session, const std::string& mailbox, const UidSet& set,
                                       const std::vector<std::string>& flags) {
  // UIDs have a meaning only within the selected mailbox, so the SELECT must come before the
  // STORE.
  auto selected = co_await select_mailbox(session, mailbox);
  if (!selected) co_return error(selected.error());
  // Plain "FLAGS" replaces the whole set: storing only Seen on a message that was Flagged takes
  // Flagged away.
  auto stored = co_await uid_store(session, set, "FLAGS", flags);
  if (!stored) co_return error(stored.error());
  co_return ok();
}

}  // namespace

std::vector<std::string> imap_flag_names(const std::vector<std::string>& flags) {
  std::vector<std::string> names;
  names.reserve(flags.size());
  for (const auto& flag : flags) {
    auto known = std::find_if(kSystemFlags.begin(), kSystemFlags.end(), [&](const auto& f) { return f.first == flag; });
    // The explicit string_view gives both branches one type; the name is then copied into the
    // result, so it does not depend on `flags` staying alive.
    names.emplace_back(known == kSystemFlags.end() ? std::string_view(flag) : known->second);
  }
  return names;
}

Result<UidSet> message_set(const std::vector<std::string>& uids) {
  // {"7", "9"} becomes "7,9". An empty list would be parsed as empty text, which set_flags_batch
  // avoids by returning early.
  std::string joined;
  for (size_t i = 0; i < uids.size(); ++i) {
    if (i > 0) joined += ',';
    joined += uids[i];
  }
  return UidSet::parse(joined);
}

asio::awaitable<Status> set_flags_batch(const ImapAdapter& adapter, std::string mailbox, std::vector<std::string> uids,
                                        std::vector<std::string> flags) {
  if (uids.empty()) co_return ok();
  if (auto checked = check_mailbox_argument(mailbox); !checked) co_return checked;
  auto set = message_set(uids);
  if (!set) co_return error(set.error());
  const std::vector<std::string> names = imap_flag_names(flags);
  // Flags that are no atoms are refused here, before the SELECT goes out.
  Command probe("UID STORE");
  // The probe is never sent. It takes the same set and names as the real command, just to learn
  // whether they can be written.
  probe.uids(*set).raw("FLAGS").flag_list(names);
  if (probe.invalid()) co_return error(*probe.invalid());
  std::function<asio::awaitable<Status>(ImapSession&)> sequence = [&](ImapSession& s) {
    return store_sequence(s, mailbox, *set, names);
  };
  auto stored = co_await run_operation<Unit>(adapter, sequence);
  // Leaving here on failure keeps the cached rows from showing flags the server did not take.
  if (!stored) co_return stored;
  // The listing refreshes only Seen, Flagged and Answered from the server;
  // the rows take every flag now, so a keyword set here is not answered stale.
  auto job = [account = adapter.account_id, mailbox, uids, cached = fetch_flag_names(names)] {
    store_cached_flags(account, mailbox, uids, cached);
    return true;
  };
  (void)co_await on_blocking_pool(std::move(job));
  co_return ok();
}

}  // namespace norva::imap
