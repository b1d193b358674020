// The session sequence that fetches one whole message for reading it or
// one of its parts: SELECT, then one UID FETCH, each step written to the
// IMAP debug log as "[{operation}] {mailbox}/{uid}: ...".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/client/command.hpp"
#include "imap/client/session.hpp"

namespace norva::imap {

struct MessageFetch {
  std::string_view operation;  // "get_message", "get_attachment"
  std::string mailbox;
  std::string uid;  // as the caller gave it, for the log
  UidSet uids;      // the same UID, checked
  std::string_view items;
};

asio::awaitable<Result<std::vector<FetchData>>> fetch_whole_message(ImapSession& session, const MessageFetch& fetch);

}  // namespace norva::imap
