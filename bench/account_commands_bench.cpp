// The account management commands through the IPC dispatch.
//
//   account_commands_bench --benchmark_filter=List    "imap_list_accounts" with
//                                                     50 registered accounts
//   account_commands_bench --benchmark_filter=Event   from "imap_add_account" to
//                                                     the new account's first IMAP
//                                                     event on a local Dovecot
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <asio/thread_pool.hpp>
#include <string>

#include "accounts/account_commands.hpp"
#include "accounts/bridge_state.hpp"
#include "harness/keyring.hpp"
#include "support/event_inbox.hpp"
#include "support/ipc_call.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace norva;

// Account commands are sent by name, with JSON text as arguments, through a dispatcher that shares
// one BridgeState with the benchmark body. The set-up object redirects the keyring and the data
// directory first, then registers the commands and hands over the state, so calls must wait until
// it is built. One benchmark fills the account map directly and times the listing; the other times
// an add command until the event inbox yields something.
struct Commands {
  Commands() {
    norva::testing::use_private_keyring();
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    accounts::register_account_commands(dispatcher);
    dispatcher.manage_state(state);
  }
  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }
  norva::testing::TempDir data;
  // Members are destroyed in reverse order: the dispatcher goes before this reference to the
  // state, and the data directory last.
  std::shared_ptr<accounts::BridgeState> state = std::make_shared<accounts::BridgeState>();
  ipc::Dispatcher dispatcher;
};

void ListAccounts50(benchmark::State& state) {
  Commands commands;
  for (int i = 0; i < 50; ++i) {
    records::AccountConfig c;
    c.id = "account-" + std::to_string(i);
    c.name = "Account " + std::to_string(i);
    c.email = "user" + std::to_string(i) + "@example.org";
    c.imap_host = "imap.example.org";
    c.username = c.email;
    c.password = "secret-" + std::to_string(i);
    c.oauth2_refresh_token = "refresh-" + std::to_string(i);
    accounts::register_account(commands.state->account_map->map, c);
  }
  for (auto _ : state) {
    std::string listed = commands.call("imap_list_accounts", "{}");
    // rfind with position 0 is a prefix test, and the bracket also demands that the reply is a
    // JSON array.
    if (listed.rfind("ok: [", 0) != 0) return state.SkipWithError(listed.c_str());
  }
}
BENCHMARK(ListAccounts50)->Unit(benchmark::kMicrosecond)->UseRealTime();

void AddToFirstEvent(benchmark::State& state) {
  // Allocated once and never deleted, like the thread pool below, because the watchers of added
  // accounts still use the server after this function returns.
  static auto* dovecot = new imap::testing::DovecotPeer();
  dovecot->add_user("bench", "pw");
  Commands commands;
  static auto* threads = new asio::thread_pool(1);
  imap::testing::EventInbox events(*threads, commands.state->event_sender);
  const std::string config = R"({"config":{"imap_host":"localhost","imap_port":)" + std::to_string(dovecot->port()) +
                             R"(,"username":"bench","password":"pw"}})";
  for (auto _ : state) {
    std::string added = commands.call("imap_add_account", config);
    if (added.rfind("ok: ", 0) != 0) return state.SkipWithError(added.c_str());
    if (!events.next()) return state.SkipWithError("no event");
  }
}
// Every added account keeps its watcher to the end of the process.
BENCHMARK(AddToFirstEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
