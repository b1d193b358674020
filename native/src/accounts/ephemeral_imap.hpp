// IMAP on a server that is no registered account, with the credentials
// given on every call: whether the server's IMAPS port takes a login, and
// appending raw messages to one of its folders over pooled sessions.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/result.hpp"
#include "imap/pool/imap_pool.hpp"
#include "ipc/dispatcher.hpp"

namespace norva::accounts {

inline constexpr std::chrono::seconds kProbeLimit{7};
inline constexpr std::chrono::seconds kEphemeralAppendLimit{60};

struct EphemeralAppend {
  std::string host;
  uint16_t port = 993;
  std::string username;
  std::string password;
  std::string mailbox;
  std::string raw_rfc822_base64;
  std::vector<std::string> flags;
};

// True when TLS and LOGIN succeed within `limit`; never an error, no log, no pool.
asio::awaitable<bool> probe_imaps(imap::ImapPoolSettings settings, std::chrono::steady_clock::duration limit);

// Appends on a session of the key's pool; `limit` bounds each APPEND.
asio::awaitable<Status> append_ephemeral(imap::ImapPoolRegistry& pools, EphemeralAppend request,
                                         std::chrono::steady_clock::duration limit);

// "imap_probe_imaps" and "imap_append_ephemeral", over the program's pools.
void register_ephemeral_imap_commands(ipc::Dispatcher& d);

}  // namespace norva::accounts
