// Fills a mailbox of a test peer with many small messages for the benchmarks:
// "message 1" to "message N", one sender, one date, a one-line body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "imap/client/message_commands.hpp"
#include "imap/client/session.hpp"

namespace norva::imap::testing {

// Answers the first failure, empty once all `count` messages went in.
inline asio::awaitable<std::string> append_small_messages(ImapSession& session, std::string mailbox, int count) {
  const std::vector<std::string> none;
  for (int i = 1; i <= count; ++i) {
    std::string raw = "From: Jane <jane@example.org>\r\nTo: bob@example.org\r\nSubject: message " + std::to_string(i) +
                      "\r\nDate: Tue, 01 Dec 2026 10:00:00 +0100\r\n\r\nbody\r\n";
    auto operation = append(session, mailbox, none, std::nullopt, raw);
    auto appended = co_await std::move(operation);
    if (!appended.ok()) co_return appended.error();
  }
  co_return std::string();
}

}  // namespace norva::imap::testing
