// Setting the flags of messages: each message's flags become exactly the
// ones given. The cache is left alone; the next listing brings its flags up
// to date.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/client/command.hpp"

namespace norva::imap {

// The front end's short names as IMAP system flags ("Seen" is "\Seen", and
// so for Answered, Flagged, Deleted and Draft, case-sensitively); any other
// name, a keyword or a flag already written with its backslash, as given.
std::vector<std::string> imap_flag_names(const std::vector<std::string>& flags);

// The uids joined with "," in the order given; "validate: …" for one that is
// no message number, before anything is sent.
Result<UidSet> message_set(const std::vector<std::string>& uids);

// No uids: done at once, without a session.
asio::awaitable<Status> set_flags_batch(const ImapAdapter& adapter, std::string mailbox, std::vector<std::string> uids,
                                        std::vector<std::string> flags);

}  // namespace norva::imap
