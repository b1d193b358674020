// Commands on mailboxes: LIST, SELECT/EXAMINE, CREATE/DELETE/RENAME,
// SUBSCRIBE/UNSUBSCRIBE, GETQUOTAROOT and NOOP. Mailbox names are sent as
// quoted strings, exactly as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/client/session.hpp"

namespace norva::imap {

// LIST with an empty or given reference and a pattern ("*" for all).
asio::awaitable<Result<std::vector<ListData>>> list_mailboxes(ImapSession& session, std::string_view reference,
                                                              std::string_view pattern);

// What SELECT or EXAMINE reports about the mailbox.
struct SelectedMailbox {
  uint32_t exists = 0;
  uint32_t recent = 0;
  std::optional<uint32_t> uid_validity;
  std::optional<uint32_t> uid_next;
  std::optional<uint32_t> unseen;  // sequence number of the first unseen message
  std::vector<std::string> flags;
  std::vector<std::string> permanent_flags;
  bool read_only = false;
};

asio::awaitable<Result<SelectedMailbox>> select_mailbox(ImapSession& session, std::string_view mailbox);
asio::awaitable<Result<SelectedMailbox>> examine_mailbox(ImapSession& session, std::string_view mailbox);

asio::awaitable<Status> create_mailbox(ImapSession& session, std::string_view mailbox);
asio::awaitable<Status> delete_mailbox(ImapSession& session, std::string_view mailbox);
asio::awaitable<Status> rename_mailbox(ImapSession& session, std::string_view from, std::string_view to);
asio::awaitable<Status> subscribe_mailbox(ImapSession& session, std::string_view mailbox);
asio::awaitable<Status> unsubscribe_mailbox(ImapSession& session, std::string_view mailbox);

// GETQUOTAROOT: the quota roots of a mailbox and the QUOTA answers for them.
struct QuotaRootAnswer {
  std::vector<std::string> roots;
  std::vector<QuotaData> quotas;
};
asio::awaitable<Result<QuotaRootAnswer>> get_quota_root(ImapSession& session, std::string_view mailbox);

// NOOP, with whatever the server had to tell.
asio::awaitable<Result<std::vector<UntaggedResponse>>> noop(ImapSession& session);

}  // namespace norva::imap
