// The mail commands of the external accounts behind an IPC dispatch, with
// the accounts registered directly and a data directory of their own.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "accounts/bridge_state.hpp"
#include "accounts/mail_commands.hpp"
#include "accounts/send_commands.hpp"
#include "core/json/value.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "net/simulate_offline.hpp"
#include "support/ipc_call.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace norva::accounts {

// Tests reach the commands by name and JSON through `call` or `ok_json`, which run against
// accounts that `add_account` puts straight into the shared state. `SetUp` must have run first,
// since it registers the handlers and hands them that state.
class MailCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    register_mail_commands(dispatcher);
    register_send_commands(dispatcher);
    dispatcher.manage_state(state);
  }
  // The switch outlives the fixture, so a test that stops while offline would otherwise cut off
  // the next one.
  void TearDown() override { net::set_simulated_offline(false); }

  void add_account(const std::string& id, uint16_t port, const std::string& user, const std::string& password) {
    register_account(state->account_map->map, imap::testing::local_account(id, port, user, password));
    adapter(id).operation_limit = std::chrono::seconds(1);  // long enough for Dovecot, short for a silent server
  }
  imap::ImapAdapter& adapter(const std::string& id) {
    // The cast is unchecked: the id must belong to a registered IMAP account. An unknown id makes
    // `at` throw.
    return static_cast<imap::ImapAdapter&>(*state->account_map->map.at(id).mail);
  }
  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }
  json::Value ok_json(const std::string& name, const std::string& args) {
    std::string answer = call(name, args);
    EXPECT_EQ(answer.rfind("ok: ", 0), 0u) << answer;
    // A failed command is recorded and yields a null value, so the test goes on.
    return answer.rfind("ok: ", 0) == 0 ? json::Value::parse(answer.substr(4)) : json::Value();
  }

  // Declared first and so destroyed last, after the state whose files may lie in it.
  norva::testing::TempDir data;
  std::shared_ptr<BridgeState> state = std::make_shared<BridgeState>();
  ipc::Dispatcher dispatcher;
};

}  // namespace norva::accounts
