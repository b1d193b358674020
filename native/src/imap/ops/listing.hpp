// Listing a mailbox: the answer always comes from the account's cache, which
// one short IMAP sequence first brings up to date (envelopes of new
// messages only, flags re-derived from three searches, vanished messages
// forgotten). When the server cannot be reached the cached list answers.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/imap_listing.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/cache/mail_cache.hpp"
#include "imap/client/session.hpp"

namespace norva::imap {

struct FlagSets {
  std::set<uint32_t> unseen, flagged, answered;
};

struct ScanResult {
  std::vector<FetchData> fetched;
  std::optional<std::set<uint32_t>> uid_set;  // UID SEARCH ALL, when asked and answered
  std::optional<FlagSets> flag_sets;
  uint32_t uid_validity = 0;
  uint32_t exists = 0;
  uint32_t uidnext = 0;
};

// The newest messages of the mailbox, highest UID first, at most `limit`.
asio::awaitable<std::vector<records::MessageSummary>> list_messages(const ImapAdapter& adapter, std::string mailbox,
                                                                    std::optional<std::string> since_uid,
                                                                    uint32_t limit);

// The command sequence of a listing on a logged-in session.
asio::awaitable<Result<ScanResult>> scan_mailbox(ImapSession& session, const std::string& mailbox,
                                                 const MailboxState& cached, bool verified,
                                                 const std::optional<std::string>& since_uid);

// The flag names of a stored flags text other than Seen, Flagged and
// Answered (with or without backslashes, any case).
std::vector<std::string> keep_other_flags(std::string_view flags);

}  // namespace norva::imap
