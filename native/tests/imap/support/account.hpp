// An account of the tests with its own pools and data directory, and a
// second client of the same mail store, as another mail program would be.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>

#include "imap/adapter/imap_adapter.hpp"
#include "imap/client/message_commands.hpp"
#include "support/peers.hpp"
#include "support/run.hpp"
#include "support/temp_dir.hpp"

namespace norva::imap::testing {

// Members are destroyed in reverse order: the adapter, then the registry its raw pool pointer aims
// at, then the threads, and the data directory last. Keep that order when adding a member.
struct Account {
  Account(const std::string& id, uint16_t port, const std::string& user, const std::string& password) {
    using namespace std::chrono_literals;
    // The variable belongs to the whole process and is overwritten, so with two accounts alive
    // later reads see the directory of the one built last.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    PoolTimings timings;
    timings.connect_limit = 5s;
    registry = std::make_unique<ImapPoolRegistry>(timings);
    adapter = new_mail_adapter(local_account(id, port, user, password));
    adapter->pools = registry.get();
    adapter->operation_limit = 10s;
  }

  norva::testing::TempDir data;
  asio::thread_pool threads{2};
  std::unique_ptr<ImapPoolRegistry> registry;
  std::shared_ptr<ImapAdapter> adapter;
};

struct OtherClient {
  OtherClient(asio::thread_pool& threads, uint16_t port, const std::string& user) : threads(threads) {
    // The lambda captures by reference, which works because run() blocks until the coroutine ends
    // and the closure lives to the end of this statement.
    session = run(threads, [&]() -> asio::awaitable<std::unique_ptr<ImapSession>> {
      auto s = co_await ImapSession::open("localhost", port);
      EXPECT_TRUE(s.ok());
      EXPECT_TRUE((co_await (*s)->login(user, "pw")).ok());
      co_return std::move(*s);
    }());
  }
  ~OtherClient() { session->close(); }
  // The parameter f lives until run() returns, and with it the captures that a suspended lambda
  // coroutine still reads.
  void do_(std::function<asio::awaitable<void>(ImapSession&)> f) { run(threads, f(*session)); }
  void append_to(const std::string& mailbox, const std::string& raw) {
    do_([&](ImapSession& s) -> asio::awaitable<void> {
      const std::vector<std::string> none;
      auto appended = co_await append(s, mailbox, none, std::nullopt, raw);
      EXPECT_TRUE(appended.ok()) << appended.error();
    });
  }
  asio::thread_pool& threads;
  std::unique_ptr<ImapSession> session;
};

}  // namespace norva::imap::testing
