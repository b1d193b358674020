// Commands on the messages of the selected mailbox, by UID: FETCH, SEARCH,
// STORE, COPY, MOVE, EXPUNGE (plain and by UID), and APPEND.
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

// UID FETCH of `items`, the fetch attributes as IMAP writes them
// ("(UID ENVELOPE FLAGS BODY.PEEK[])").
asio::awaitable<Result<std::vector<FetchData>>> uid_fetch(ImapSession& session, const UidSet& uids,
                                                          std::string_view items);

// UID SEARCH with a criterion as IMAP writes it ("ALL", "UNSEEN").
asio::awaitable<Result<std::vector<uint32_t>>> uid_search(ImapSession& session, std::string_view criterion);

// UID STORE: `action` is "FLAGS", "+FLAGS" or "-FLAGS" (with ".SILENT" if
// wanted); answers the FETCH data the server sent back.
asio::awaitable<Result<std::vector<FetchData>>> uid_store(ImapSession& session, const UidSet& uids,
                                                          std::string_view action,
                                                          const std::vector<std::string>& flags);

// The UIDPLUS answers: where COPY, MOVE and APPEND put the messages.
struct CopyUid {
  uint32_t uid_validity = 0;
  std::string source;       // UID set in the source mailbox
  std::string destination;  // UID set in the target mailbox
};
struct AppendUid {
  uint32_t uid_validity = 0;
  uint32_t uid = 0;
};

asio::awaitable<Result<std::optional<CopyUid>>> uid_copy(ImapSession& session, const UidSet& uids,
                                                         std::string_view mailbox);
asio::awaitable<Result<std::optional<CopyUid>>> uid_move(ImapSession& session, const UidSet& uids,
                                                         std::string_view mailbox);

// EXPUNGE and UID EXPUNGE: the sequence numbers the server reports removed.
asio::awaitable<Result<std::vector<uint32_t>>> expunge(ImapSession& session);
asio::awaitable<Result<std::vector<uint32_t>>> uid_expunge(ImapSession& session, const UidSet& uids);

// APPEND of a whole message, with its flags and, when given, an
// INTERNALDATE argument written as given (already quoted).
asio::awaitable<Result<std::optional<AppendUid>>> append(ImapSession& session, std::string_view mailbox,
                                                         const std::vector<std::string>& flags,
                                                         std::optional<std::string> internal_date, std::string message);

}  // namespace norva::imap
