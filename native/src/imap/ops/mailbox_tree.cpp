/*
 * Runs the mailbox tree operations as command sequences that run_operation calls with a session.
 * The public functions that take names check them first, so a refused name never gets as far as a
 * session, and then wrap a file-local sequence coroutine in a lambda. Those lambdas capture by
 * reference, which holds because the public coroutine keeps its parameters in its own frame while
 * it awaits the operation. Delete and rename touch the cache only after the server sequence has
 * succeeded, and listing turns to the cache only after it has failed.
 */
#include "imap/ops/mailbox_tree.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>

#include "imap/cache/cache_jobs.hpp"
#include "imap/client/mailbox_commands.hpp"
#include "imap/helpers/ascii_case.hpp"
#include "imap/helpers/mailbox_names.hpp"
#include "imap/ops/trash_folder.hpp"

namespace norva::imap {

namespace {

// A unit of work on one session. With Unit as T it also takes the coroutines here that return
// Status.
template <class T>
using Sequence = std::function<asio::awaitable<Result<T>>(ImapSession&)>;

// The first attribute word found here sets the role.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kRoles = {{{"all", "all"},
                                                                                  {"sent", "sent"},
                                                                                  {"junk", "junk"},
                                                                                  {"inbox", "inbox"},
                                                                                  {"trash", "trash"},
                                                                                  {"drafts", "drafts"},
                                                                                  {"archive", "archive"},
                                                                                  {"flagged", "important"},
                                                                                  {"important", "important"}}};

// Strips every leading backslash, so \Sent and Sent both become "sent", the spelling kRoles is
// compared with.
std::string attribute_word(std::string_view attribute) {
  while (!attribute.empty() && attribute.front() == '\\') attribute.remove_prefix(1);
  return ascii_lower(attribute);
}

// Decodes before cutting, so the cut falls at the last "/" of the decoded text: "Work/Reports"
// gives "Reports". The server's own delimiter plays no part, so a decoded "INBOX.Work" stays
// whole.
std::string display_name(std::string_view path) {
  std::string decoded = decode_mailbox_label(path);
  size_t slash = decoded.rfind('/');
  return slash == std::string::npos ? decoded : decoded.substr(slash + 1);
}

// The order of the words decides, not the order of kRoles: "hasnochildren", "trash", "all" gives
// "trash". The comparison is exact, so the words must have gone through attribute_word first.
// Words outside the table are passed over, and when none matches the decoded name decides.
std::string role_of(const std::vector<std::string>& words, std::string_view path) {
  for (const auto& word : words) {
    for (const auto& [attribute, role] : kRoles) {
      if (word == attribute) return std::string(role);
    }
  }
  return mailbox_type_for_name(decode_mailbox_label(path));
}

// Returns the first refusal, so a rename with two bad names reports the source.
Status check_names(std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto checked = check_mailbox_argument(name); !checked) return checked;
  }
  return ok();
}

// In IMAP a LIST with an empty pattern asks for the delimiter instead of for mailboxes. A failed
// command stays an error and does not become the "/" default, because delete_sequence builds its
// prefix from this answer.
asio::awaitable<Result<std::string>> delimiter_of(ImapSession& session) {
  auto listed = co_await list_mailboxes(session, "", "");
  if (!listed) co_return error(listed.error());
  if (listed->empty() || !listed->front().delimiter) co_return std::string("/");
  co_return *listed->front().delimiter;
}

// UNSUBSCRIBE is only tidying: its answer does not matter.
asio::awaitable<Status> unsubscribe_and_delete(ImapSession& session, const std::string& path) {
  (void)co_await unsubscribe_mailbox(session, path);
  co_return co_await delete_mailbox(session, path);
}

asio::awaitable<Status> delete_sequence(ImapSession& session, const std::string& path, bool recursive) {
  if (recursive) {
    auto delimiter = co_await delimiter_of(session);
    if (!delimiter) co_return error(delimiter.error());
    // The delimiter at the end keeps neighbours out of the filter below: "Work/" matches neither
    // "Workshop" nor "Work" itself.
    const std::string prefix = path + *delimiter;
    const std::string pattern = prefix + "*";
    auto listed = co_await list_mailboxes(session, "", pattern);
    if (!listed) co_return error(listed.error());
    // A "*" or "%" in the path is a wildcard to the server too, so it may
    // list other mailboxes' children: only names under the path itself go.
    std::vector<std::string> children;
    for (auto& entry : *listed) {
      if (entry.name.starts_with(prefix)) children.push_back(std::move(entry.name));
    }
    // A child's name begins with its parent's and is longer, so descending length puts "Work/A/B"
    // before "Work/A". Names of equal length cannot lie below one another and keep the server's
    // order.
    std::stable_sort(children.begin(), children.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // A child that cannot be deleted does not stop the others; the caller sees only the outcome
    // for `path`.
    for (const auto& child : children) (void)co_await unsubscribe_and_delete(session, child);
  }
  co_return co_await unsubscribe_and_delete(session, path);
}

// The RENAME alone decides the outcome. IMAP keeps subscriptions by name, apart from the
// mailboxes, so the old name is dropped and the new one added explicitly, and only after the
// rename, so that a refused one leaves the subscriptions as they were.
asio::awaitable<Status> rename_sequence(ImapSession& session, const std::string& from, const std::string& to) {
  auto renamed = co_await rename_mailbox(session, from, to);
  if (!renamed) co_return renamed;
  (void)co_await unsubscribe_mailbox(session, from);
  (void)co_await subscribe_mailbox(session, to);
  co_return ok();
}

// A failed CREATE returns before the SUBSCRIBE, so it leaves no subscription behind.
asio::awaitable<Status> create_sequence(ImapSession& session, const std::string& path) {
  auto created = co_await create_mailbox(session, path);
  if (!created) co_return created;
  (void)co_await subscribe_mailbox(session, path);
  co_return ok();
}

// The cached rows of the old name go; a cache that fails keeps them.
asio::awaitable<void> forget_cached_tree(const ImapAdapter& adapter, const std::string& path) {
  // Copies the account id and the path, so the job borrows nothing from the adapter or the caller
  // while it runs on the pool. The returned value carries no meaning and is dropped below.
  auto job = [account = adapter.account_id, path] {
    clear_cached_mailbox_tree(account, path);
    return true;
  };
  (void)co_await on_blocking_pool(std::move(job));
}

}  // namespace

// `path` keeps the name exactly as listed, for use in later commands; only the display name and
// the role use the decoded form.
records::ImapMailbox mailbox_from_list(const ListData& listed) {
  records::ImapMailbox box;
  box.path = listed.name;
  box.name = display_name(listed.name);
  for (const auto& attribute : listed.attributes) box.attributes.push_back(attribute_word(attribute));
  box.mailbox_type = role_of(box.attributes, listed.name);
  return box;
}

// There is no LIST answer here, so the attributes stay empty and the role rests on the name alone.
// It can differ from the role mailbox_from_list takes from the server's attributes.
records::ImapMailbox mailbox_from_name(const std::string& path) {
  records::ImapMailbox box;
  box.path = path;
  box.name = display_name(path);
  box.mailbox_type = mailbox_type_for_name(decode_mailbox_label(path));
  return box;
}

asio::awaitable<std::vector<records::ImapMailbox>> list_mailboxes(const ImapAdapter& adapter) {
  Sequence<std::vector<ListData>> sequence = imap_list_all;
  auto listed = co_await run_operation<std::vector<ListData>>(adapter, sequence);
  std::vector<records::ImapMailbox> boxes;
  // A server that answers with no mailboxes gives an empty list; only a failed operation leads to
  // the cached names.
  if (listed) {
    for (const auto& entry : *listed) boxes.push_back(mailbox_from_list(entry));
    co_return boxes;
  }
  auto cached = [account = adapter.account_id] { return list_cached_mailboxes(account); };
  auto names = co_await on_blocking_pool(std::move(cached));
  for (const auto& name : names) boxes.push_back(mailbox_from_name(name));
  co_return boxes;
}

asio::awaitable<Result<std::string>> get_hierarchy_delimiter(const ImapAdapter& adapter) {
  Sequence<std::string> sequence = delimiter_of;
  co_return co_await run_operation<std::string>(adapter, sequence);
}

asio::awaitable<Status> create_mailbox(const ImapAdapter& adapter, std::string path) {
  if (auto checked = check_names({path}); !checked) co_return checked;
  Sequence<Unit> sequence = [&](ImapSession& s) { return create_sequence(s, path); };
  co_return co_await run_operation<Unit>(adapter, sequence);
}

asio::awaitable<Status> delete_mailbox(const ImapAdapter& adapter, std::string path, bool recursive) {
  if (auto checked = check_names({path}); !checked) co_return checked;
  Sequence<Unit> sequence = [&](ImapSession& s) { return delete_sequence(s, path, recursive); };
  auto deleted = co_await run_operation<Unit>(adapter, sequence);
  // Returning here keeps the cached rows until the server has dropped `path` itself.
  if (!deleted) co_return deleted;
  co_await forget_cached_tree(adapter, path);
  co_return ok();
}

asio::awaitable<Status> rename_mailbox(const ImapAdapter& adapter, std::string from, std::string to) {
  if (auto checked = check_names({from, to}); !checked) co_return checked;
  Sequence<Unit> sequence = [&](ImapSession& s) { return rename_sequence(s, from, to); };
  auto renamed = co_await run_operation<Unit>(adapter, sequence);
  if (!renamed) co_return renamed;
  // The rows are dropped, not carried over: nothing is written under `to` here.
  co_await forget_cached_tree(adapter, from);
  co_return ok();
}

}  // namespace norva::imap
