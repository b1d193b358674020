/*
 * Runs IMAP message commands, addressed by UID except for plain EXPUNGE and APPEND, and extracts
 * their results. Each public call builds a Command, has it executed, passes an error on, and
 * otherwise filters the untagged responses or reads a response code. COPY and MOVE share one path
 * because both report their result as a COPYUID code. A missing or malformed UID report still
 * counts as success, with an empty optional.
 */
#include "imap/client/message_commands.hpp"

#include <charconv>

namespace norva::imap {

namespace {

// The entire text must be decimal and fit in 32 bits, so a UID set such as "5:7" gives nothing
// rather than 5.
std::optional<uint32_t> to_u32(const std::string& text) {
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Takes every FETCH in the outcome, so updates the server volunteers for other messages come
// along; match them by `uid`, which may be absent. The items are moved out of the outcome.
std::vector<FetchData> fetched(CommandOutcome& outcome) {
  std::vector<FetchData> out;
  for (auto& u : outcome.untagged) {
    if (auto* f = std::get_if<FetchData>(&u.data)) out.push_back(std::move(*f));
  }
  return out;
}

std::optional<CopyUid> copy_uid(const CommandOutcome& outcome) {
  // MOVE reports it in an untagged OK before the expunges, COPY in its tagged OK.
  auto from_code = [](const ResponseCode& code) -> std::optional<CopyUid> {
    // "[COPYUID 7 3:4 10:11]" arrives as the arguments "7", "3:4" and "10:11". The two sets stay
    // text, ranges included.
    if (code.name != "COPYUID" || code.args.size() != 3) return std::nullopt;
    auto validity = to_u32(code.args[0]);
    if (!validity) return std::nullopt;
    return CopyUid{*validity, code.args[1], code.args[2]};
  };
  if (outcome.done.code) {
    if (auto c = from_code(*outcome.done.code)) return c;
  }
  for (const auto& u : outcome.untagged) {
    auto* s = std::get_if<StatusResponse>(&u.data);
    if (s && s->code) {
      if (auto c = from_code(*s->code)) return c;
    }
  }
  return std::nullopt;
}

// The server's order is kept because it matters: each number counts after the removals before it,
// so expunging messages 2 and 3 may be reported as 2, 2.
std::vector<uint32_t> expunged(const CommandOutcome& outcome) {
  std::vector<uint32_t> out;
  for (const auto& u : outcome.untagged) {
    auto* c = std::get_if<CountData>(&u.data);
    if (c && c->kind == CountData::Kind::expunge) out.push_back(c->number);
  }
  return out;
}

asio::awaitable<Result<std::optional<CopyUid>>> place(ImapSession& session, Command command) {
  auto outcome = co_await session.execute(command);
  if (!outcome.ok()) co_return error(outcome.error());
  co_return copy_uid(*outcome);
}

}  // namespace

asio::awaitable<Result<std::vector<FetchData>>> uid_fetch(ImapSession& session, const UidSet& uids,
                                                          std::string_view items) {
  auto outcome = co_await session.execute(Command("UID FETCH").uids(uids).raw(items));
  if (!outcome.ok()) co_return error(outcome.error());
  co_return fetched(*outcome);
}

asio::awaitable<Result<std::vector<uint32_t>>> uid_search(ImapSession& session, std::string_view criterion) {
  auto outcome = co_await session.execute(Command("UID SEARCH").raw(criterion));
  if (!outcome.ok()) co_return error(outcome.error());
  std::vector<uint32_t> uids;
  for (const auto& u : outcome->untagged) {
    // A server may split its answer over several SEARCH lines, so they are joined in arrival
    // order, unsorted and with duplicates kept. No match gives an empty vector, not an error.
    if (auto* s = std::get_if<SearchData>(&u.data)) uids.insert(uids.end(), s->numbers.begin(), s->numbers.end());
  }
  co_return uids;
}

asio::awaitable<Result<std::vector<FetchData>>> uid_store(ImapSession& session, const UidSet& uids,
                                                          std::string_view action,
                                                          const std::vector<std::string>& flags) {
  auto outcome = co_await session.execute(Command("UID STORE").uids(uids).raw(action).flag_list(flags));
  if (!outcome.ok()) co_return error(outcome.error());
  co_return fetched(*outcome);
}

asio::awaitable<Result<std::optional<CopyUid>>> uid_copy(ImapSession& session, const UidSet& uids,
                                                         std::string_view mailbox) {
  // The chain returns a reference to the temporary, so std::move is what lets `place` take its
  // pieces without copying them.
  return place(session, std::move(Command("UID COPY").uids(uids).quoted(mailbox)));
}

asio::awaitable<Result<std::optional<CopyUid>>> uid_move(ImapSession& session, const UidSet& uids,
                                                         std::string_view mailbox) {
  return place(session, std::move(Command("UID MOVE").uids(uids).quoted(mailbox)));
}

asio::awaitable<Result<std::vector<uint32_t>>> expunge(ImapSession& session) {
  auto outcome = co_await session.execute(Command("EXPUNGE"));
  if (!outcome.ok()) co_return error(outcome.error());
  co_return expunged(*outcome);
}

asio::awaitable<Result<std::vector<uint32_t>>> uid_expunge(ImapSession& session, const UidSet& uids) {
  auto outcome = co_await session.execute(Command("UID EXPUNGE").uids(uids));
  if (!outcome.ok()) co_return error(outcome.error());
  co_return expunged(*outcome);
}

asio::awaitable<Result<std::optional<AppendUid>>> append(ImapSession& session, std::string_view mailbox,
                                                         const std::vector<std::string>& flags,
                                                         std::optional<std::string> internal_date,
                                                         std::string message) {
  // IMAP fixes this argument order: mailbox, optional flags, optional date, then the message as
  // the closing literal.
  Command command("APPEND");
  command.quoted(mailbox);
  if (!flags.empty()) command.flag_list(flags);
  if (internal_date) command.raw(*internal_date);
  command.literal(std::move(message));
  auto outcome = co_await session.execute(command);
  if (!outcome.ok()) co_return error(outcome.error());
  std::optional<AppendUid> uid;
  const auto& code = outcome->done.code;
  // "[APPENDUID 7 12]" gives validity 7 and UID 12; both must be plain numbers.
  if (code && code->name == "APPENDUID" && code->args.size() == 2) {
    auto validity = to_u32(code->args[0]);
    auto value = to_u32(code->args[1]);
    if (validity && value) uid = AppendUid{*validity, *value};
  }
  co_return uid;
}

}  // namespace norva::imap
