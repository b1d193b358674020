// Several parts of one message from a single download: a connection of its
// own (not the account's pool), a read-write SELECT and UID FETCH of RFC822,
// which marks the message read, then every part taken from the one copy.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/client/command.hpp"
#include "imap/pool/imap_pool.hpp"

namespace norva::imap {

// How long connect, TLS and login may take, and the whole download.
struct BatchLimits {
  std::chrono::steady_clock::duration connect = std::chrono::seconds(30);
  std::chrono::steady_clock::duration whole = std::chrono::seconds(60);
};

// The message's RFC822 text, empty when the mailbox has no such UID. The
// client's error texts unchanged; an expired limit gives "IMAP connect timed
// out" or "IMAP fetch timed out". LOGOUT's outcome is ignored.
asio::awaitable<Result<std::string>> fetch_rfc822_once(ImapPoolSettings settings, std::string mailbox, UidSet uid,
                                                       BatchLimits limits = {});

}  // namespace norva::imap
