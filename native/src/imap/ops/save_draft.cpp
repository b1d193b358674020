/*
 * Builds a draft as MIME bytes and uploads it over one account session. The mailbox listing gives
 * the first choice of Drafts mailbox, the fixed names follow it, and APPEND is tried on one after
 * another until the server accepts. If none is accepted, the quota answers are used to word the
 * error. After a successful APPEND the mailbox is selected, which supplies a fallback UID and also
 * sets the mailbox in which the earlier version is removed. Because of that order, a refused
 * upload leaves the earlier version in place.
 */
#include "imap/ops/save_draft.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string_view>

#include "imap/adapter/debug_log.hpp"
#include "imap/cache/cache_jobs.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/helpers/mailbox_names.hpp"
#include "imap/ops/draft_mime.hpp"

namespace norva::imap {

namespace {

// Readable names, not wire names: draft_candidates encodes each one before use, which matters for
// the non-ASCII "Entwürfe".
constexpr std::array<std::string_view, 6> kDraftNames = {"Drafts",       "Entwürfe",   "INBOX.Drafts",
                                                         "INBOX/Drafts", "Brouillons", "Bozze"};

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // With both end iterators given, std::equal compares the lengths too, so a mere prefix does not
  // match. Taking the characters as unsigned char keeps std::tolower defined for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The first mailbox in listing order with the special-use attribute wins. A failed listing is no
// error here: it falls back to "Drafts" just as a listing without the attribute does, so the save
// goes on.
std::string primary_drafts_name(const Result<std::vector<ListData>>& listed) {
  if (listed) {
    for (const auto& m : *listed) {
      for (const auto& a : m.attributes) {
        if (same_ignoring_ascii_case(a, "\\Drafts")) return m.name;
      }
    }
  }
  return "Drafts";
}

// Asks the primary's quota root, then INBOX's; failures are passed over.
asio::awaitable<std::string> diagnose_refusal(ImapSession& session, const std::string& primary,
                                              const std::optional<std::string>& last_error) {
  // INBOX comes second, so a primary whose query fails or shows no exhausted resource can still
  // lead to a quota explanation.
  for (const std::string& root : {primary, std::string("INBOX")}) {
    auto answer = co_await get_quota_root(session, root);
    if (!answer) continue;
    if (auto message = quota_exceeded_message(answer->quotas)) co_return *message;
  }
  co_return "Could not save draft: the server refused to store the message in '" + primary + "' (" +
      last_error.value_or("no server detail") +
      "). The Drafts folder exists, so this is usually a full mailbox or a permissions issue.";
}

// The earlier version goes from the server first, then from the cache.
asio::awaitable<Status> remove_replaced(const ImapAdapter& adapter, ImapSession& session, const std::string& mailbox,
                                        uint32_t uid) {
  // UID STORE and EXPUNGE act on the selected mailbox, so the caller must have selected `mailbox`
  // before this runs.
  const std::vector<std::string> deleted = {"\\Deleted"};
  const UidSet old = UidSet::of(std::vector<uint32_t>(1, uid));
  auto stored = co_await uid_store(session, old, "+FLAGS", deleted);
  if (!stored) co_return error("STORE old draft: " + stored.error());
  // The flag only marks the message; it is EXPUNGE that takes it out of the mailbox, so it has to
  // follow a successful STORE.
  auto expunged = co_await expunge(session);
  if (!expunged) co_return error("EXPUNGE old draft: " + expunged.error());
  // The lambda owns copies of what it needs, as it is handed to the blocking pool. Its outcome is
  // dropped, so trouble with the cache does not turn a stored draft into an error.
  auto forget = [account = adapter.account_id, mailbox, uid] { return forget_cached_message(account, mailbox, uid); };
  (void)co_await on_blocking_pool(std::move(forget));
  co_return ok();
}

}  // namespace

// `primary` stays at the front whatever it is, and the list is never empty, which save_draft
// relies on when it takes candidates.front(). With the primary "drafts" the built-in "Drafts" is
// skipped and six names result; with "Postfach" there are seven.
std::vector<std::string> draft_candidates(const std::string& primary) {
  std::vector<std::string> out = {primary};
  for (std::string_view name : kDraftNames) {
    std::string wire = encode_mailbox_name(name);
    bool known =
        std::any_of(out.begin(), out.end(), [&](const std::string& c) { return same_ignoring_ascii_case(c, wire); });
    if (!known) out.push_back(std::move(wire));
  }
  return out;
}

std::optional<std::string> quota_exceeded_message(const std::vector<QuotaData>& quotas) {
  for (const auto& quota : quotas) {
    for (const auto& r : quota.resources) {
      // Usage equal to the limit already counts as exhausted. STORAGE at 1050 of 1000 is reported
      // as 50 KB over quota, and 1000 of 1000 as 0 KB over. Past this line usage is at least the
      // limit, so the subtraction below cannot go under zero.
      if (r.limit == 0 || r.usage < r.limit) continue;
      std::string out;
      // IMAP counts STORAGE in units of 1024 octets, so the numbers can be shown as KB without
      // conversion.
      if (r.name == "STORAGE") {
        out.append("Mailbox is full — ").append(std::to_string(r.usage)).append(" KB used of ");
        out.append(std::to_string(r.limit)).append(" KB (").append(std::to_string(r.usage - r.limit));
        out.append(" KB over quota). Free up space (empty Trash/Spam or delete large messages) to save drafts.");
      } else if (r.name == "MESSAGE") {
        out.append("Mailbox is full — ").append(std::to_string(r.usage)).append(" of ");
        out.append(std::to_string(r.limit)).append(" messages used. Delete some messages to save drafts.");
      } else {
        out.append("Mailbox quota '").append(r.name).append("' exceeded (").append(std::to_string(r.usage));
        out.append(" of ").append(std::to_string(r.limit)).append("). Free up space to save drafts.");
      }
      return out;
    }
  }
  return std::nullopt;
}

// No time limit and no retry: every step waits for the server, and a second
// attempt could store the draft twice.
asio::awaitable<Result<SavedDraft>> save_draft(const ImapAdapter& adapter, records::SendRequest request,
                                               std::optional<std::string> replace_uid) {
  // Built before a session is requested, so a request that cannot be turned into MIME fails
  // without occupying one.
  auto draft = build_draft_mime(request, std::chrono::system_clock::now());
  if (!draft) co_return error(draft.error());
  const std::filesystem::path log = debug_log_path();

  // The guard lives until the coroutine ends, so `session` stays valid and every command below
  // runs on the same connection.
  auto guard = co_await account_session(adapter);
  if (!guard) co_return error(guard.error());
  ImapSession& session = guard->session();

  auto listed = co_await list_mailboxes(session, "", "*");
  const std::vector<std::string> candidates = draft_candidates(primary_drafts_name(listed));
  std::optional<std::string> mailbox;
  std::optional<AppendUid> appended_uid;
  std::optional<std::string> last_error;
  const std::vector<std::string> draft_flag = {"\\Draft"};
  for (const auto& candidate : candidates) {
    auto appended = co_await append(session, candidate, draft_flag, std::nullopt, *draft);
    if (appended) {
      mailbox = candidate;
      // The value is itself optional: an accepted APPEND carries a UID only when the server
      // reports one, as those with UIDPLUS do.
      appended_uid = *appended;
      break;
    }
    write_debug_log(log, "[save-draft] APPEND FAIL " + candidate + ": " + appended.error());
    last_error = appended.error();
  }
  if (!mailbox) {
    std::string message = co_await diagnose_refusal(session, candidates.front(), last_error);
    write_debug_log(log, "[save-draft] GIVING UP: " + message);
    co_return error(message);
  }

  // The new draft is already on the server here, so an error returned from this point on does not
  // mean that nothing was stored.
  auto selected = co_await select_mailbox(session, *mailbox);
  if (!selected) co_return error("SELECT after APPEND: " + selected.error());
  // The server's own answer when it gives one: UIDNEXT may already count
  // another client's message.
  uint32_t uid = 0;
  if (appended_uid) {
    uid = appended_uid->uid;
  } else if (selected->uid_next.value_or(0) > 0) {
    // UIDNEXT is the UID the next message will get, so 43 gives 42 for the one just added. With
    // neither source the result stays 0, which IMAP never assigns to a message.
    uid = *selected->uid_next - 1;
  }
  // A replace_uid that parse_uid turns down is treated like an absent one: nothing is removed and
  // the save still succeeds.
  if (auto replaced = replace_uid ? parse_uid(*replace_uid) : std::nullopt) {
    auto removed = co_await remove_replaced(adapter, session, *mailbox, *replaced);
    if (!removed) co_return error(removed.error());
  }
  co_return SavedDraft{*mailbox, uid};
}

}  // namespace norva::imap
