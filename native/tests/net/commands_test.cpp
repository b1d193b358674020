// The outbound commands through the IPC dispatch, and the simulated-offline
// switch that guards them.
#include <gtest/gtest.h>

#include "ipc/dispatcher.hpp"
#include "net/register_commands.hpp"
#include "net/simulate_offline.hpp"
#include "support/http_peer.hpp"
#include "support/ipc_call.hpp"

namespace norva::net {
namespace {

using norva::testing::ipc_call;
using testing::HttpPeer;

// Each test gets a new dispatcher with the outbound commands registered, while the
// simulated-offline switch lives outside the fixture and is shared by all tests in the process.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_net_commands(dispatcher);
    dispatcher.manage_state(std::make_shared<int>(0));  // the OAuth commands take it
  }
  // Without this reset, a test that leaves the switch on would make the guarded commands of the
  // next test fail.
  void TearDown() override { set_simulated_offline(false); }
  ipc::Dispatcher dispatcher;
};

TEST_F(Commands, ProxyCommandsAnswerThroughTheDispatch) {
  HttpPeer peer;
  // to_text gives the URL as a JSON string with its quotes and escapes, so it is spliced into the
  // argument texts below without further quoting.
  std::string url = json::to_text(json::Value(peer.url("/status/404")));
  // A 404 from the peer is still a successful fetch whose body is returned, and the method is
  // accepted in lower case.
  EXPECT_EQ(ipc_call(dispatcher, "proxy_fetch", R"({"url":)" + url + R"(,"method":"get"})"), R"(ok: "status 404")");
  // A null cookie is accepted for the optional key. This variant reports the status beside the
  // body.
  EXPECT_EQ(ipc_call(dispatcher, "proxy_fetch_status", R"({"url":)" + url + R"(,"method":"get","cookie":null})"),
            R"(ok: {"status":404,"body":"status 404"})");
  // The base64 text decodes to the same body, status 404.
  EXPECT_EQ(ipc_call(dispatcher, "proxy_fetch_base64", R"({"url":)" + url + "}"), R"(ok: "c3RhdHVzIDQwNA==")");
  EXPECT_EQ(ipc_call(dispatcher, "proxy_fetch", R"({"url":)" + url + "}"),
            "err: invalid args `method` for command `proxy_fetch`: command proxy_fetch missing required key method");
}

TEST_F(Commands, SimulatedOfflineRefusesTheGuardedCommandsWithoutAConnection) {
  HttpPeer peer;
  EXPECT_EQ(ipc_call(dispatcher, "get_simulate_offline", "{}"), "ok: false");
  ::testing::internal::CaptureStderr();
  // The reply is the new state of the switch. A line goes to stderr per call, even when the second
  // call changes nothing.
  EXPECT_EQ(ipc_call(dispatcher, "set_simulate_offline", R"({"enabled":true})"), "ok: true");
  EXPECT_EQ(ipc_call(dispatcher, "set_simulate_offline", R"({"enabled":true})"), "ok: true");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[norva-offline TEST] set_simulate_offline(true)\n[norva-offline TEST] set_simulate_offline(true)\n");
  EXPECT_EQ(ipc_call(dispatcher, "get_simulate_offline", "{}"), "ok: true");

  std::string url = json::to_text(json::Value(peer.url("/echo")));
  const std::string offline = "err: simulated offline (test harness)";
  EXPECT_EQ(ipc_call(dispatcher, "proxy_fetch", R"({"url":)" + url + R"(,"method":"GET"})"), offline);
  EXPECT_EQ(ipc_call(dispatcher, "proxy_fetch_status", R"({"url":)" + url + R"(,"method":"POST","body":"x"})"),
            offline);
  EXPECT_EQ(ipc_call(dispatcher, "proxy_fetch_base64", R"({"url":)" + url + "}"), offline);
  EXPECT_EQ(ipc_call(dispatcher, "ovk_http_login_sid", R"({"baseUrl":)" + url + R"(,"username":"u","password":"p"})"),
            offline);
  // Zero connections shows that the refusals came before any network use. This has to be checked
  // before the next call, which does connect to the peer.
  EXPECT_EQ(peer.connections(), 0);
  // The raw-message fetch and the sign-in start are not guarded.
  std::string eml = json::to_text(json::Value(peer.url("/eml/report.eml")));
  // rfind with position 0 tests for a prefix and yields 0 on a match, so the rest of the reply may
  // vary.
  EXPECT_EQ(
      ipc_call(dispatcher, "ovk_fetch_and_parse_rfc822", R"({"url":)" + eml + "}").rfind(R"(ok: {"htmlBody":)", 0), 0u);
  EXPECT_EQ(ipc_call(dispatcher, "oauth_start", R"({"payload":{"preset":"google","client_id":"x"}})")
                .rfind(R"(ok: {"auth_url":"https://accounts.google.com/)", 0),
            0u);

  // A mistyped or missing flag is refused and leaves the switch as it was.
  EXPECT_EQ(
      ipc_call(dispatcher, "set_simulate_offline", R"({"enabled":"false"})").rfind("err: invalid args `enabled`", 0),
      0u);
  EXPECT_EQ(ipc_call(dispatcher, "set_simulate_offline", "{}").rfind("err: invalid args `enabled`", 0), 0u);
  EXPECT_EQ(ipc_call(dispatcher, "get_simulate_offline", "{}"), "ok: true");

  ::testing::internal::CaptureStderr();
  // Here ok: false is a success that reports the switch as off, not a failure.
  EXPECT_EQ(ipc_call(dispatcher, "set_simulate_offline", R"({"enabled":false})"), "ok: false");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[norva-offline TEST] set_simulate_offline(false)\n");
  // The same call that was refused above now gets through, so the switch alone was stopping it.
  EXPECT_EQ(ipc_call(dispatcher, "proxy_fetch", R"({"url":)" + url + R"(,"method":"GET"})").rfind("ok: ", 0), 0u);
}

}  // namespace
}  // namespace norva::net
