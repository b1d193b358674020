/*
 * Sends mailbox-level IMAP commands through a session and turns the answers into result structs.
 * The coroutines that read data await execute(), pass its error on, then pick the wanted
 * alternatives out of the untagged responses. SELECT and EXAMINE share one reader, and the
 * commands whose only news is success share another helper. Their thin wrappers are plain
 * functions that hand back the helper's awaitable, so nothing is sent until the caller awaits it.
 */
#include "imap/client/mailbox_commands.hpp"

#include <charconv>

namespace norva::imap {

namespace {

// Takes the first argument only if it is a whole decimal uint32_t: "42" gives 42, while "42x", an
// overflow or no argument gives nothing.
std::optional<uint32_t> code_number(const ResponseCode& code) {
  uint32_t n = 0;
  if (code.args.empty()) return std::nullopt;
  const std::string& a = code.args.front();
  auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), n);
  if (ec != std::errc() || end != a.data() + a.size()) return std::nullopt;
  return n;
}

// Codes not named here are ignored. A later code overwrites an earlier one, so the order of calls
// decides.
void note_code(SelectedMailbox& box, const ResponseCode& code) {
  if (code.name == "UIDVALIDITY")
    box.uid_validity = code_number(code);
  else if (code.name == "UIDNEXT")
    box.uid_next = code_number(code);
  else if (code.name == "UNSEEN")
    box.unseen = code_number(code);
  else if (code.name == "PERMANENTFLAGS")
    box.permanent_flags = code.args;
  else if (code.name == "READ-ONLY")
    box.read_only = true;
  else if (code.name == "READ-WRITE")
    box.read_only = false;
}

// `mailbox` is only a view, and an asio awaitable starts when it is awaited, so the name must
// still exist at that moment.
asio::awaitable<Result<SelectedMailbox>> open_mailbox(ImapSession& session, const char* verb,
                                                      std::string_view mailbox) {
  auto outcome = co_await session.execute(Command(verb).quoted(mailbox));
  if (!outcome.ok()) co_return error(outcome.error());
  SelectedMailbox box;
  // The verb supplies the default; a READ-ONLY or READ-WRITE code then replaces it, as when SELECT
  // opens a mailbox without write access.
  box.read_only = std::string_view(verb) == "EXAMINE";
  for (const auto& u : outcome->untagged) {
    if (auto* count = std::get_if<CountData>(&u.data)) {
      if (count->kind == CountData::Kind::exists) box.exists = count->number;
      if (count->kind == CountData::Kind::recent) box.recent = count->number;
    } else if (auto* flags = std::get_if<FlagsData>(&u.data)) {
      box.flags = flags->flags;
    } else if (auto* status = std::get_if<StatusResponse>(&u.data); status && status->code) {
      note_code(box, *status->code);
    }
  }
  // Applied after the untagged codes, so the tagged answer has the final word.
  if (outcome->done.code) note_code(box, *outcome->done.code);
  co_return box;
}

// Takes the command by value: the callers' temporaries are gone once the coroutine runs, so it
// needs its own copy in the frame.
asio::awaitable<Status> simple(ImapSession& session, Command command) {
  auto outcome = co_await session.execute(command);
  if (!outcome.ok()) co_return error(outcome.error());
  co_return ok();
}

}  // namespace

asio::awaitable<Result<std::vector<ListData>>> list_mailboxes(ImapSession& session, std::string_view reference,
                                                              std::string_view pattern) {
  auto outcome = co_await session.execute(Command("LIST").quoted(reference).quoted(pattern));
  if (!outcome.ok()) co_return error(outcome.error());
  std::vector<ListData> entries;
  for (auto& u : outcome->untagged) {
    if (auto* entry = std::get_if<ListData>(&u.data); entry && !entry->lsub) entries.push_back(std::move(*entry));
  }
  co_return entries;
}

asio::awaitable<Result<SelectedMailbox>> select_mailbox(ImapSession& session, std::string_view mailbox) {
  return open_mailbox(session, "SELECT", mailbox);
}

asio::awaitable<Result<SelectedMailbox>> examine_mailbox(ImapSession& session, std::string_view mailbox) {
  return open_mailbox(session, "EXAMINE", mailbox);
}

asio::awaitable<Status> create_mailbox(ImapSession& session, std::string_view mailbox) {
  return simple(session, Command("CREATE").quoted(mailbox));
}

asio::awaitable<Status> delete_mailbox(ImapSession& session, std::string_view mailbox) {
  return simple(session, Command("DELETE").quoted(mailbox));
}

asio::awaitable<Status> rename_mailbox(ImapSession& session, std::string_view from, std::string_view to) {
  return simple(session, Command("RENAME").quoted(from).quoted(to));
}

asio::awaitable<Status> subscribe_mailbox(ImapSession& session, std::string_view mailbox) {
  return simple(session, Command("SUBSCRIBE").quoted(mailbox));
}

asio::awaitable<Status> unsubscribe_mailbox(ImapSession& session, std::string_view mailbox) {
  return simple(session, Command("UNSUBSCRIBE").quoted(mailbox));
}

asio::awaitable<Result<QuotaRootAnswer>> get_quota_root(ImapSession& session, std::string_view mailbox) {
  auto outcome = co_await session.execute(Command("GETQUOTAROOT").quoted(mailbox));
  if (!outcome.ok()) co_return error(outcome.error());
  QuotaRootAnswer answer;
  for (auto& u : outcome->untagged) {
    // Roots are replaced while quotas are collected, since the server sends one QUOTAROOT line and
    // a QUOTA line per root.
    if (auto* root = std::get_if<QuotaRootData>(&u.data)) answer.roots = std::move(root->roots);
    if (auto* quota = std::get_if<QuotaData>(&u.data)) answer.quotas.push_back(std::move(*quota));
  }
  co_return answer;
}

asio::awaitable<Result<std::vector<UntaggedResponse>>> noop(ImapSession& session) {
  auto outcome = co_await session.execute(Command("NOOP"));
  if (!outcome.ok()) co_return error(outcome.error());
  co_return std::move(outcome->untagged);
}

}  // namespace norva::imap
