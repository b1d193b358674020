/*
 * Answers a mail search from the account's cache database or through the IMAP server. For any
 * field but "raw", a cache that opens settles the answer, even when it finds nothing. Both roads
 * share one table of rules, which maps a field name to the cached columns to compare and to the
 * server's search key. Both end in message summaries, made from rows on one road and from the
 * fetched data of the found UIDs on the other.
 */
#include "imap/ops/search.hpp"

#include <algorithm>
#include <cctype>
#include <functional>

#include "imap/cache/cache_jobs.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/client/message_commands.hpp"
#include "imap/ops/fetch_summaries.hpp"

namespace norva::imap {

namespace {

// How the query reaches the bodies table: None when the columns are all in messages, Left when a
// message without a cached body may still match by its other columns, Inner when the columns are
// only in bodies.
enum class Join { None, Left, Inner };

// The columns are joined by OR, with the alias m for messages and b for bodies. A rule that lists
// a b column therefore needs Left or Inner, or the query would name a table it does not have.
struct FieldRule {
  Join join;
  std::vector<const char*> columns;
  const char* criterion;  // the server's search key
};

// The comparison is exact, so the field must arrive in lower case, as search_messages passes it.
// An unknown or empty name gets the rule over all columns. The returned reference stays valid
// because both tables are static.
const FieldRule& rule_for(const std::string& field) {
  static const FieldRule all{
      Join::Left,
      {"m.subject", "m.from_name", "m.from_email", "m.to_json", "m.cc_json", "m.preview", "b.text_body", "b.html_body"},
      "TEXT"};
  static const std::vector<std::pair<std::string, FieldRule>> rules = {
      {"from", {Join::None, {"m.from_name", "m.from_email"}, "FROM"}},
      {"to", {Join::None, {"m.to_json"}, "TO"}},
      {"cc", {Join::None, {"m.cc_json"}, "TEXT"}},
      {"subject", {Join::None, {"m.subject"}, "SUBJECT"}},
      {"body", {Join::Inner, {"b.text_body", "b.html_body"}, "BODY"}},
      {"attachment", {Join::Inner, {"b.attachments_json"}, "TEXT"}},
  };
  for (const auto& [name, rule] : rules) {
    if (name == field) return rule;
  }
  return all;
}

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<records::MessageSummary> search_cache(Database& db, const std::string& text, const std::string& mailbox,
                                                  const std::string& field) {
  std::vector<records::MessageSummary> out;
  std::string trimmed = trim(text);
  // An empty text would give the pattern "%%", which matches every value that is not NULL.
  if (trimmed.empty()) return out;
  // The outer wildcards let the text match anywhere in a column: "rent" becomes "%rent%" and finds
  // "Current".
  const std::string pattern = "%" + like_literal(trimmed) + "%";
  const FieldRule& rule = rule_for(field);
  std::string sql =
      "SELECT m.mailbox, m.uid, m.subject, m.from_name, m.from_email, m.to_json, m.cc_json, m.date, m.flags, m.size, "
      "m.has_attachments, m.preview FROM messages m ";
  if (rule.join == Join::Left) sql += "LEFT JOIN bodies b ON m.mailbox = b.mailbox AND m.uid = b.uid";
  if (rule.join == Join::Inner) sql += "INNER JOIN bodies b ON m.mailbox = b.mailbox AND m.uid = b.uid";
  sql += " WHERE (";
  // Every column is compared with the same parameter, so one bind serves them all. The column
  // names pasted into the SQL come from the fixed table, while the caller's values are bound.
  for (size_t i = 0; i < rule.columns.size(); ++i) {
    if (i > 0) sql += " OR ";
    sql += rule.columns[i];
    sql += " LIKE ?1 ESCAPE '\\' COLLATE NOCASE";
  }
  // AND binds tighter than OR, so without the parentheses the mailbox condition would apply to the
  // last column only.
  sql += ")";
  const bool one_mailbox = !mailbox.empty();
  if (one_mailbox) sql += " AND m.mailbox = ?2";
  // The number of the limit's parameter moves with the mailbox filter, and the binds below must
  // make the same choice.
  sql += one_mailbox ? " ORDER BY m.date DESC LIMIT ?3" : " ORDER BY m.date DESC LIMIT ?2";
  auto stmt = db.prepare(sql);
  if (!stmt) return out;
  stmt->bind(1, pattern);
  if (one_mailbox) stmt->bind(2, mailbox);
  stmt->bind(one_mailbox ? 3 : 2, int64_t{1000});
  while (true) {
    auto step = stmt->step();
    if (!step || *step == offline::Step::Done) break;
    // The mailbox is read from column 0 and the row reader is given 1, so the order of the SELECT
    // list has to stay in step with summary_from_row.
    if (auto s = summary_from_row(*stmt, 1, stmt->opt_text(0).value_or(""))) out.push_back(std::move(*s));
  }
  return out;
}

// The criterion of the server road, on one line.
std::string server_criterion(const std::string& text, const std::string& field) {
  std::string flat = text;
  // A line break would end the IMAP command early, so it becomes a blank, in raw criteria too.
  std::replace_if(
      flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  if (field == "raw") return flat;
  std::string out = rule_for(field).criterion;
  out += " \"";
  // Inside an IMAP quoted string a quote or backslash needs a backslash before it: the subject a"b
  // is sent as SUBJECT "a\"b".
  for (char c : flat) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

asio::awaitable<Result<std::vector<FetchData>>> search_on_server(ImapSession& session, const std::string& mailbox,
                                                                 const std::string& criterion) {
  // UIDs hold only within one mailbox, and both the search and the fetch below work on this
  // selection.
  auto selected = co_await select_mailbox(session, mailbox);
  if (!selected) co_return error(selected.error());
  auto found = co_await uid_search(session, criterion);
  if (!found) co_return error(found.error());
  // UID FETCH has no form for an empty set, so a search without hits ends here as a success.
  if (found->empty()) co_return std::vector<FetchData>{};
  co_return co_await uid_fetch(session, UidSet::of(*found), kSummaryItems);
}

}  // namespace

asio::awaitable<Result<std::vector<records::MessageSummary>>> search_messages(const ImapAdapter& adapter,
                                                                              SearchQuery query) {
  const std::string mailbox = query.mailboxes.empty() ? "INBOX" : query.mailboxes.front();
  const std::string field = lower_ascii(query.field.value_or(""));
  if (field != "raw") {
    // Two kinds of nothing are kept apart: nullopt means the cache did not open and sends the
    // search to the server, while an empty vector is a finished answer.
    auto from_cache = [account = adapter.account_id, text = query.text, mailbox,
                       field]() -> std::optional<std::vector<records::MessageSummary>> {
      auto db = open_mail_cache(account);
      if (!db) return std::nullopt;
      return search_cache(*db, text, mailbox, field);
    };
    auto hits = co_await on_blocking_pool(std::move(from_cache));
    if (hits) co_return std::move(*hits);
  }
  const std::string criterion = server_criterion(query.text, field);
  // Capturing by reference works because this coroutine's frame keeps `mailbox` and `criterion`
  // alive while it awaits run_operation below.
  std::function<asio::awaitable<Result<std::vector<FetchData>>>(ImapSession&)> sequence = [&](ImapSession& s) {
    return search_on_server(s, mailbox, criterion);
  };
  auto answers = co_await run_operation<std::vector<FetchData>>(adapter, sequence);
  if (!answers) co_return error(answers.error());
  co_return summaries_from_fetch(*answers, mailbox, 0);
}

}  // namespace norva::imap
