// Credentials through the real Secret Service (gnome-keyring on the private
// session bus), and the presence check on a desktop without polkit.
#include "desktop_fixture.hpp"
#include "harness/desktop_session.hpp"
#include "harness/keyring.hpp"

namespace norva::desktop::testing {
namespace {

using SecretStore = DesktopFixture;

TEST_F(SecretStore, WithoutASecretServiceTheCallsReject) {
  // No session bus at all. (First in the suite: once a test has connected
  // to the keyring's bus, the process keeps that connection.)
  set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string());
  for (const char* cmd : {"get_credential", "store_credential", "delete_credential"}) {
    std::string answer = call(cmd, R"({"key":"k","value":"v"})");
    EXPECT_EQ(answer.rfind("err: ", 0), 0u) << cmd << ": " << answer;
  }
}

TEST_F(SecretStore, CredentialsRoundTripThroughTheKeyring) {
  norva::testing::use_private_keyring();
  EXPECT_EQ(call("get_credential", R"({"key":"never-stored"})"), "ok: \"\"");
  EXPECT_EQ(call("delete_credential", R"({"key":"never-stored"})"), "ok: true");
  EXPECT_EQ(call("store_credential", R"({"key":"norva-password","value":"first"})"), "ok: true");
  EXPECT_EQ(call("store_credential", R"({"key":"norva-password","value":"zweites \u00fc"})"), "ok: true");
  EXPECT_EQ(call("store_credential", R"({"key":"other","value":"x"})"), "ok: true");
  EXPECT_EQ(call("get_credential", R"({"key":"norva-password"})"), "ok: \"zweites ü\"");
  EXPECT_EQ(call("delete_credential", R"({"key":"norva-password"})"), "ok: true");
  EXPECT_EQ(call("get_credential", R"({"key":"norva-password"})"), "ok: \"\"");
  EXPECT_EQ(call("get_credential", R"({"key":"other"})"), "ok: \"x\"");
}

TEST_F(SecretStore, PresenceIsFalseWhereNoPolkitCanAnswer) {
  // A system bus without polkit on it.
  set_env("DBUS_SYSTEM_BUS_ADDRESS", norva::testing::desktop_session().bus_address);
  EXPECT_EQ(call("verify_user_presence", R"({"reason":"Unlock norva"})"), "ok: false");
}

TEST_F(SecretStore, PresenceIsFalseWithoutASystemBus) {
  set_env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string());
  EXPECT_EQ(call("verify_user_presence", R"({"reason":"Unlock norva"})"), "ok: false");
}

}  // namespace
}  // namespace norva::desktop::testing
