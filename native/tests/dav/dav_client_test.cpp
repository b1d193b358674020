// The DAV client against Radicale behind the recording proxy: what each
// request carries, the error texts, the token refresh with its storage, the
// home-set discovery, the trace file and the stall limit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <fstream>
#include <future>

#include "accounts/accounts_db.hpp"
#include "accounts/bridge_state.hpp"
#include "accounts/support/stored_row.hpp"
#include "core/base64.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_trace.hpp"
#include "desktop/secret_store.hpp"
#include "harness/keyring.hpp"
#include "support/dav_peers.hpp"
#include "support/http_peer.hpp"
#include "support/read_file.hpp"
#include "support/run.hpp"

namespace norva::dav {
namespace {

namespace fs = std::filesystem;
using imap::testing::run;
using records::AccountConfig;
using testing::DavPeers;
using testing::TempDir;
using namespace std::chrono_literals;

// The header that the Basic scheme prescribes: the word, a space and the base64 form of
// "user:password".
const std::string kBasic = "Basic " + base64_encode(std::string(testing::kDavUser) + ":" + testing::kDavPassword);
constexpr const char* kPrincipal = "/alice/";

// The servers are started once and shared by the tests of this suite. SetUp empties the proxy's
// script and log, so proxy().requests() starts with the test's own first request. The token
// endpoint's log is left alone, so later tests compare its count before and after a step.
class DavClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peers = new DavPeers();
    token_endpoint = new net::testing::HttpPeer(false);
  }
  static void TearDownTestSuite() {
    delete peers;
    delete token_endpoint;
  }
  void SetUp() override {
    proxy().script(json::Value::array());
    proxy().clear_log();
  }
  // The trace directory is set for the process and not for one adapter, so it would otherwise
  // carry over into the next test.
  void TearDown() override { set_dav_trace_dir(std::nullopt); }

  static testing::DavProxy& proxy() { return peers->proxy; }

  // Has a password and a CalDAV URL but no CardDAV URL, so discovery has one home set to look up
  // unless a test adds the other.
  static AccountConfig account() {
    AccountConfig c;
    c.id = "dav-1";
    c.name = "Alice";
    c.email = "alice@example.org";
    c.username = testing::kDavUser;
    c.password = testing::kDavPassword;
    c.caldav_url = proxy().url(kPrincipal);
    return c;
  }

  // The last part of the token URL tells the endpoint how to answer: "ok", "no-refresh",
  // "no-expires" or "error". The password from account() stays set, so a test can tell whether the
  // client falls back to it.
  static AccountConfig oauth_account(std::optional<int64_t> expires_at, const std::string& token_switch = "ok") {
    AccountConfig c = account();
    c.oauth2_token = "at-initial";
    c.oauth2_refresh_token = "rt-0";
    c.oauth2_client_id = "client-1";
    c.oauth2_client_secret = "client-secret";
    c.oauth2_token_url = token_endpoint->url("/token/" + token_switch);
    c.oauth2_token_expires_at = expires_at;
    return c;
  }

  // Gives the adapter a clock that stands still, so the distance to an expiry is exact. The lambda
  // holds its own copy of the time and stays valid after this function returns.
  static DavOptions at(int64_t now) {
    DavOptions o;
    o.now = [now] { return now; };
    return o;
  }

  static std::string last_authorization() {
    auto requests = proxy().requests();
    if (requests.empty()) return "<none>";
    const json::Value& auth = requests.back()["authorization"];
    return auth.is_string() ? auth.get<std::string>() : "<null>";
  }

  static size_t token_requests() { return token_endpoint->requests().size(); }

  // The new rule takes the place of the earlier one, so a test can give the same path several
  // answers in turn.
  static void script(const std::string& path, json::Value rule) {
    rule["path"] = path;
    proxy().script(json::Value::array({rule}));
  }

  // Set between SetUpTestSuite and TearDownTestSuite, so a plain TEST outside this fixture must
  // not use them.
  static inline DavPeers* peers = nullptr;
  static inline net::testing::HttpPeer* token_endpoint = nullptr;
};

TEST_F(DavClient, RequestsCarryTheBearerTokenElseTheBasicCredentials) {
  AccountConfig with_token = account();
  // The user name and password are still there, so this also shows that the token goes before
  // them. Without an expiry no refresh is due.
  with_token.oauth2_token = "at-initial";
  DavAdapter bearer(with_token, {});
  auto body = run(bearer.dav_propfind(proxy().url(kPrincipal), "0", "<propfind xmlns=\"DAV:\"><allprop/></propfind>"));
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_NE(body->find("multistatus"), std::string::npos);
  EXPECT_EQ(last_authorization(), "Bearer at-initial");
  auto request = proxy().requests().back();
  EXPECT_EQ(request["method"], "PROPFIND");
  EXPECT_EQ(request["depth"], "0");
  EXPECT_EQ(request["body"], "<propfind xmlns=\"DAV:\"><allprop/></propfind>");

  // OAuth client settings without an access token still sign in with the password.
  AccountConfig settings_only = oauth_account(std::nullopt);
  settings_only.oauth2_token.reset();
  DavAdapter basic(settings_only, {});
  // Just the request matters here, so the outcome of the report is not checked.
  auto report = run(basic.dav_report(proxy().url(kPrincipal), "1", "<x/>"));
  EXPECT_EQ(proxy().requests().back()["method"], "REPORT");
  EXPECT_EQ(last_authorization(), kBasic);
  // A refresh token and client settings alone do not make the client fetch an access token.
  EXPECT_EQ(token_requests(), 0u);
}

TEST_F(DavClient, RefusedAndFailedRequestsNameTheRequest) {
  DavAdapter dav(account(), {});
  const std::string missing = proxy().url("/alice/missing/");
  auto not_found = run(dav.dav_propfind(missing, "0", ""));
  ASSERT_FALSE(not_found.ok());
  // rfind with position 0 tests for a prefix. What follows it is the body of Radicale's answer,
  // which the test leaves open.
  EXPECT_EQ(not_found.error().rfind("PROPFIND " + missing + " \u2192 404 Not Found: ", 0), 0u) << not_found.error();

  const std::string canned = proxy().url("/canned/");
  script("/canned/", {{"action", "canned"}, {"status", 500}, {"body", std::string(500, 'e')}});
  // The error quotes at most 200 bytes of the body and marks the cut with an ellipsis.
  auto long_body = run(dav.dav_report(canned, "1", ""));
  EXPECT_EQ(long_body.error(),
            "REPORT " + canned + " \u2192 500 Internal Server Error: " + std::string(200, 'e') + "\u2026");

  // The limit counts bytes but does not split a character. The two bytes of "ü" are numbers 200
  // and 201, so a cut at 200 would halve it, and the text ends after the 199 letters.
  script("/canned/", {{"action", "canned"}, {"status", 403}, {"body", std::string(199, 'e') + "\u00fc" + "tail"}});
  EXPECT_EQ(run(dav.dav_propfind(canned, "0", "")).error(),
            "PROPFIND " + canned + " \u2192 403 Forbidden: " + std::string(199, 'e') + "\u2026");

  script("/canned/", {{"action", "canned"}, {"status", 207}, {"body", "<multistatus/>"}});
  EXPECT_EQ(run(dav.dav_propfind(canned, "0", "")).value(), "<multistatus/>");

  // With no answer there is no status and no arrow, just the request, a colon and a reason. The
  // wording of the reason varies, so the test asks for the prefix and for something after it.
  script("/canned/", {{"action", "drop"}});
  auto dropped = run(dav.dav_propfind(canned, "0", ""));
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.error().rfind("PROPFIND " + canned + ": ", 0), 0u) << dropped.error();
  EXPECT_GT(dropped.error().size(), ("PROPFIND " + canned + ": ").size());
}

TEST_F(DavClient, GoogleJsonReadsReportStatusAndParseFailures) {
  DavAdapter dav(account(), {});
  const std::string url = proxy().url("/calendar/v3/users/me/calendarList");
  script("/calendar/v3/users/me/calendarList", {{"action", "canned"}, {"status", 404}, {"body", "nope"}});
  EXPECT_EQ(run(dav.google_get_json(url)).error(), "google GET " + url + " \u2192 404 Not Found: nope");

  // The status is a success but the JSON ends inside the array, so the error comes from parsing
  // and names the URL instead of a status.
  script("/calendar/v3/users/me/calendarList", {{"action", "canned"}, {"status", 200}, {"body", "{\"items\": ["}});
  auto broken = run(dav.google_get_json(url));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("google JSON parse (" + url + "): ", 0), 0u) << broken.error();

  script("/calendar/v3/users/me/calendarList", {{"action", "canned"}, {"status", 200}, {"body", "{\"items\":[]}"}});
  EXPECT_EQ(run(dav.google_get_json(url)).value(), json::Value::parse("{\"items\":[]}"));
  EXPECT_EQ(proxy().requests().back()["method"], "GET");

  script("/calendar/v3/users/me/calendarList", {{"action", "drop"}});
  EXPECT_EQ(run(dav.google_get_json(url)).error().rfind("google GET " + url + ": ", 0), 0u);
}

// A refresh is due when at most 60 seconds are left and the refresh token, client id and token URL
// are all present. It comes before the request, which then already carries the new token.
TEST_F(DavClient, TheTokenIsRefreshedWithinAMinuteOfItsExpiry) {
  constexpr int64_t kNow = 1'000'000;
  struct Case {
    const char* name;
    AccountConfig config;
    bool refreshed;
  };
  // Takes the account by value and clears one member through a pointer to it, so each case lacks
  // exactly one setting.
  auto without = [](AccountConfig c, std::optional<std::string> AccountConfig::*field) {
    c.*field = std::nullopt;
    return c;
  };
  AccountConfig no_expiry = oauth_account(std::nullopt);
  // An expiry of 1,000,060 against the clock's 1,000,000 leaves 60 seconds and is refreshed; one
  // second more is not. A negative expiry counts as none, although as a plain number it would lie
  // long in the past.
  std::vector<Case> cases = {
      {"61 s left", oauth_account(kNow + 61), false},
      {"60 s left", oauth_account(kNow + 60), true},
      {"expired", oauth_account(kNow - 5), true},
      {"negative expiry", oauth_account(-5), false},
      {"no expiry", no_expiry, false},
      {"no refresh token", without(oauth_account(kNow), &AccountConfig::oauth2_refresh_token), false},
      {"no client id", without(oauth_account(kNow), &AccountConfig::oauth2_client_id), false},
      {"no token URL", without(oauth_account(kNow), &AccountConfig::oauth2_token_url), false},
  };
  for (const Case& c : cases) {
    size_t before = token_requests();
    // Each case has its own adapter, because a refreshed token would otherwise stay in use for the
    // next one.
    DavAdapter dav(c.config, at(kNow));
    ASSERT_TRUE(run(dav.dav_propfind(proxy().url(kPrincipal), "0", "")).ok()) << c.name;
    EXPECT_EQ(token_requests() - before, c.refreshed ? 1u : 0u) << c.name;
    EXPECT_EQ(last_authorization(), c.refreshed ? "Bearer at-1" : "Bearer at-initial") << c.name;
  }
  auto sent = token_endpoint->requests().back();
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["body"], "grant_type=refresh_token&refresh_token=rt-0&client_id=client-1&client_secret=client-secret");
}

TEST_F(DavClient, ARefreshKeepsWhatTheEndpointLeftOut) {
  constexpr int64_t kNow = 1'000'000;
  // The expiry equals the clock's time, so a refresh is due at once. The answer brings no new
  // refresh token, and losing the old one would make the next refresh impossible.
  DavAdapter no_refresh(oauth_account(kNow, "no-refresh"), at(kNow));
  ASSERT_TRUE(run(no_refresh.ensure_access_token()).ok());
  DavTokenState kept = run(no_refresh.token_state());
  EXPECT_EQ(kept.access_token, "at-1");
  EXPECT_EQ(kept.refresh_token, "rt-0");

  // Without a lifetime the token is never refreshed again.
  DavAdapter no_expires(oauth_account(kNow, "no-expires"), at(kNow));
  ASSERT_TRUE(run(no_expires.ensure_access_token()).ok());
  // The old expiry must go as well. It is still due by this clock, so keeping it would send
  // another refresh on the second call below.
  EXPECT_EQ(run(no_expires.token_state()).expires_at, std::nullopt);
  size_t before = token_requests();
  ASSERT_TRUE(run(no_expires.ensure_access_token()).ok());
  EXPECT_EQ(token_requests(), before);
}

TEST_F(DavClient, AFailingRefreshSendsNothing) {
  constexpr int64_t kNow = 1'000'000;
  DavAdapter dav(oauth_account(kNow, "error"), at(kNow));
  auto failed = run(dav.dav_propfind(proxy().url(kPrincipal), "0", ""));
  // The error of the refresh becomes the error of the request. The client neither sends the old
  // token nor falls back to the password, and its token state stays as it was.
  EXPECT_EQ(failed.error(), "token refresh: refresh 400 Bad Request: {\"error\":\"invalid_grant\"}");
  EXPECT_TRUE(proxy().requests().empty());
  EXPECT_EQ(run(dav.token_state()).access_token, "at-initial");
}

TEST_F(DavClient, ARefreshedTokenIsStoredInTheKeyringAndOutlivesARestart) {
  norva::testing::use_private_keyring();
  TempDir data;
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  // register_account builds the adapter itself, so no test clock can be passed in. The expiry is
  // small but positive, since a negative one would count as none and prevent the refresh.
  AccountConfig config = oauth_account(5);  // long expired by the real clock
  {
    // The account must be in the database before the end of the test, where restore_accounts reads
    // it back.
    auto db = accounts::open_accounts_db();
    ASSERT_TRUE(db);
    accounts::save_account(*db, config);
  }
  accounts::AccountMap map;
  accounts::register_account(map, config);
  auto dav = std::dynamic_pointer_cast<DavAdapter>(map.at(config.id).calendar);
  ASSERT_TRUE(dav);
  ASSERT_TRUE(run(dav->dav_propfind(proxy().url(kPrincipal), "0", "")).ok());
  EXPECT_EQ(last_authorization(), "Bearer at-1");

  // The database row keeps null in place of the token, and the token itself goes into the keyring
  // entry under the account's key.
  std::string row = accounts::testing::row_text(config.id);
  EXPECT_EQ(row.find("at-1"), std::string::npos) << row;
  EXPECT_NE(row.find("\"oauth2_token\":null"), std::string::npos) << row;
  auto secrets = desktop::get_credential(accounts::account_secrets_key(config.id));
  ASSERT_TRUE(secrets.ok());
  EXPECT_NE(secrets->find("\"at-1\""), std::string::npos);
  // The registered account is not changed by the refresh.
  EXPECT_EQ(map.at(config.id).config, config);

  // An empty map filled from the database and the keyring stands in for a new start of the
  // program.
  accounts::AccountMap restarted;
  accounts::restore_accounts(restarted, [](std::string_view, std::string_view) {});
  const AccountConfig& restored = restarted.at(config.id).config;
  EXPECT_EQ(restored.oauth2_token, "at-1");
  EXPECT_EQ(restored.oauth2_refresh_token, "rt-1");
  ASSERT_TRUE(restored.oauth2_token_expires_at);
  // The expiry is kept as a point in Unix time and not as a number of seconds left, so it still
  // holds after a restart.
  EXPECT_GT(*restored.oauth2_token_expires_at, net::unix_now());
  unsetenv("XDG_DATA_HOME");
}

// Asks for the same local name in both namespaces. A server may therefore answer with two
// elements, one of them empty under a 404 status, and the lookup has to cope with that. The test
// compares this text byte for byte, line breaks included.
const char* kHomeSetBody = "<?xml version=\"1.0\"?>\n"
                           "<propfind xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" "
                           "xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
                           "  <prop><C:calendar-home-set/><CR:calendar-home-set/></prop>\n"
                           "</propfind>";

TEST_F(DavClient, HomeSetsAreFoundOnceAndFallBackToTheConfiguredUrls) {
  AccountConfig config = account();
  config.carddav_url = proxy().url(kPrincipal);
  DavAdapter dav(config, {});
  auto homes = run(dav.discover_home_sets());
  ASSERT_TRUE(homes.ok());
  EXPECT_EQ(homes->calendar_home, proxy().url(kPrincipal));
  // Radicale lists the unknown-namespace element (404) first: no href, so
  // the configured URL stands.
  EXPECT_EQ(homes->addressbook_home, proxy().url(kPrincipal));
  auto requests = proxy().requests();
  // One lookup for each configured side, the calendar first.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "PROPFIND");
  EXPECT_EQ(requests[0]["depth"], "0");
  EXPECT_EQ(requests[0]["body"], kHomeSetBody);
  EXPECT_NE(requests[1]["body"].get<std::string>().find("<C:addressbook-home-set/><CR:addressbook-home-set/>"),
            std::string::npos);

  // The second call is answered from what the adapter kept, so the log does not grow.
  ASSERT_TRUE(run(dav.discover_home_sets()).ok());
  EXPECT_EQ(proxy().requests().size(), 2u);
}

// Four threads ask the same new adapter at about the same time. Nothing is kept yet, so without
// coordination each caller could send its own lookup; the single request shows that the others
// used the result of the first.
TEST_F(DavClient, ConcurrentFirstCallersShareOneLookup) {
  DavAdapter dav(account(), {});
  asio::thread_pool pool(4);
  std::vector<std::future<std::optional<Result<DavHomeSets>>>> callers;
  for (int i = 0; i < 4; ++i) {
    callers.push_back(asio::co_spawn(pool, imap::testing::as_optional(dav.discover_home_sets()), asio::use_future));
  }
  for (auto& c : callers) EXPECT_EQ(c.get()->value().calendar_home, proxy().url(kPrincipal));
  EXPECT_EQ(proxy().requests().size(), 1u);
}

TEST_F(DavClient, HomeSetLookupsResolveHrefsAndFallBack) {
  struct Case {
    const char* name;
    json::Value rule;
    std::string home;
    bool kept;
  };
  // The prefixes differ from those in the request, so the lookup cannot rely on them. The href has
  // blanks around it and no host: after trimming, /dav/homes/alice/ is resolved against the server
  // that was asked.
  const std::string other =
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:propstat><d:prop><c:calendar-home-set "
      "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"> <d:href> /dav/homes/alice/ </d:href></c:calendar-home-set>"
      "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
  // Here the element sits in the DAV: namespace and is empty, so there is no address to take and
  // the configured URL is used.
  const std::string no_href = "<multistatus xmlns=\"DAV:\"><response><propstat><prop><calendar-home-set/></prop>"
                              "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>";
  // A refusal with 404 is still an answer, and the fallback chosen for it is kept. After a lost
  // connection the fallback is not kept, so a passing failure does not fix the home set for the
  // adapter's lifetime.
  std::vector<Case> cases = {
      {"home on another path",
       {{"action", "canned"}, {"status", 207}, {"body", other}},
       proxy().url("/dav/homes/alice/"),
       true},
      {"no href", {{"action", "canned"}, {"status", 207}, {"body", no_href}}, proxy().url(kPrincipal), true},
      {"refused", {{"action", "canned"}, {"status", 404}, {"body", "no"}}, proxy().url(kPrincipal), true},
      // No answer at all: the configured URL serves this call only.
      {"dropped", {{"action", "drop"}}, proxy().url(kPrincipal), false},
  };
  for (const Case& c : cases) {
    script(kPrincipal, c.rule);
    proxy().clear_log();
    // What was found belongs to the adapter, so each case needs a new one.
    DavAdapter dav(account(), {});
    EXPECT_EQ(run(dav.discover_home_sets())->calendar_home, c.home) << c.name;
    EXPECT_EQ(run(dav.discover_home_sets())->calendar_home, c.home) << c.name;
    // Two calls make one request if the first result was kept, and two if the second call had to
    // ask again.
    EXPECT_EQ(proxy().requests().size(), c.kept ? 1u : 2u) << c.name;
  }
}

TEST_F(DavClient, TheTraceIsWrittenOnlyWhereASettingSaysAndHoldsNoSecrets) {
  TempDir dir;
  fs::path cwd_trace = fs::current_path() / kDavTraceFile;
  AccountConfig config = account();
  config.caldav_url = "http://" + std::string(testing::kDavUser) + ":" + testing::kDavPassword + "@" +
                      proxy().url(kPrincipal).substr(7);
  config.oauth2_token = "at-initial";
  {
    DavAdapter dav(config, {});
    ASSERT_TRUE(run(dav.discover_home_sets()).ok());
  }
  // Without a trace directory nothing is written, neither into the working directory nor into the
  // one that is set later.
  EXPECT_FALSE(fs::exists(cwd_trace));
  EXPECT_FALSE(fs::exists(dir.path() / kDavTraceFile));

  set_dav_trace_dir(dir.path());
  // A new adapter is needed, as a kept home set would send no lookup and leave nothing to trace.
  DavAdapter dav(config, {});
  ASSERT_TRUE(run(dav.discover_home_sets()).ok());
  fs::path trace = dir.path() / kDavTraceFile;
  struct stat st {};
  ASSERT_EQ(stat(trace.c_str(), &st), 0);
  // The mask leaves the permission bits: the owner may read and write, others have no access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = norva::testing::read_file(trace);
  // The URL appears here without the user name and password that the configured one carries.
  EXPECT_NE(text.find("[resolve_home_set] url=" + proxy().url(kPrincipal) + " local=calendar-home-set resp="),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[resolve_home_set] resolved: "), std::string::npos) << text;
  // The list covers more than the password and token. The scheme names would show that a header
  // was written, "<multistatus" that a response body was. "alice:" stands for the user part of the
  // URL, since "alice" alone also occurs in the path.
  for (const char* secret : {testing::kDavPassword, "at-initial", "Bearer", "Basic", "<multistatus", "alice:"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
}

TEST_F(DavClient, CollectionUrlsMustLieOnTheAccountsServer) {
  AccountConfig config = account();
  DavAdapter dav(config, {});
  const std::string port = std::to_string(peers->radicale.port());
  struct Case {
    std::string url;
    bool allowed;
  };
  for (const Case& c : std::vector<Case>{{proxy().url("/alice/work/"), true},
                                         {"http://127.0.0.1:" + port + "/alice/work/", false},
                                         {"http://localhost" + proxy().url("/").substr(16), false},
                                         {"https://www.googleapis.com/calendar/v3/x", false},
                                         {"not a url", false}}) {
    Status checked = run(dav.check_collection_url(c.url));
    EXPECT_EQ(checked.ok(), c.allowed) << c.url;
    if (!c.allowed) {
      EXPECT_EQ(checked.error(), "refused: " + c.url + " is not on the account's server");
    }
  }
  // The token URL alone switches Google mode on, and with it the API host that was refused above
  // is accepted. The CalDAV URL is still the proxy's.
  config.oauth2_token_url = "https://oauth2.googleapis.com/token";
  DavAdapter google(config, {});
  EXPECT_TRUE(google.google_mode());
  EXPECT_TRUE(run(google.check_collection_url("https://www.googleapis.com/calendar/v3/x")).ok());
}

TEST(DavRegistration, OneClientServesBothSidesAndTheGoogleFlagFollowsTheUrls) {
  AccountConfig both;
  both.id = "both";
  both.caldav_url = "https://dav.example.org/cal/";
  both.carddav_url = "https://dav.example.org/card/";
  accounts::AccountMap map;
  accounts::register_account(map, both);
  auto calendar = std::dynamic_pointer_cast<DavAdapter>(map.at("both").calendar);
  ASSERT_TRUE(calendar);
  // The two sides are held through different interfaces, so both are brought to DavAdapter
  // pointers before comparing. One shared object means one token state: a refresh for the calendar
  // also serves the contacts.
  EXPECT_EQ(calendar.get(), dynamic_cast<DavAdapter*>(map.at("both").contacts.get()));
  // With both URLs set the CalDAV one is the base; the CardDAV URL takes over when it stands
  // alone, as in the next account.
  EXPECT_EQ(calendar->base_url(), "https://dav.example.org/cal/");

  AccountConfig card_only = both;
  card_only.id = "card";
  card_only.caldav_url.reset();
  accounts::register_account(map, card_only);
  EXPECT_FALSE(std::dynamic_pointer_cast<DavAdapter>(map.at("card").calendar));
  EXPECT_EQ(std::dynamic_pointer_cast<DavAdapter>(map.at("card").contacts)->base_url(),
            "https://dav.example.org/card/");

  struct Case {
    std::optional<std::string> caldav, carddav, token_url;
    bool google;
  };
  // "google" in the CardDAV URL does not set the flag, nor does an upper-case GOOGLE in the CalDAV
  // host. A token URL at oauth2.googleapis.com sets it whichever side is configured.
  for (const Case& c : std::vector<Case>{
           {"https://apidata.googleusercontent.com/caldav/v2/", std::nullopt, std::nullopt, true},
           {"https://GOOGLE.example/cal/", std::nullopt, std::nullopt, false},
           {"https://dav.example.org/", std::nullopt, "https://oauth2.googleapis.com/token", true},
           {std::nullopt, "https://google.example/card/", std::nullopt, false},
           {std::nullopt, "https://dav.example.org/card/", "https://oauth2.googleapis.com/token", true},
       }) {
    AccountConfig config;
    config.caldav_url = c.caldav;
    config.carddav_url = c.carddav;
    config.oauth2_token_url = c.token_url;
    EXPECT_EQ(DavAdapter(config, {}).google_mode(), c.google) << c.caldav.value_or(c.carddav.value_or(""));
  }
}

TEST_F(DavClient, AStalledServerFailsTheCallAndFreesTheAccountMap) {
  DavOptions options;
  // One second is short enough for the test and far below the 20 seconds that the writer is given.
  options.limits.stall = 1s;
  DavAdapter dav(account(), options);
  script("/silent/", {{"action", "silent"}});
  auto lock = imap::AsyncRwLock::create();
  asio::thread_pool pool(2);
  // The read lock is held until the request has ended, so a request that never ended would block
  // writers for good. The lambda has a name because the coroutine uses its captures through the
  // closure, which must outlive it.
  auto reader = [&]() -> asio::awaitable<Result<std::string>> {
    auto held = co_await lock->read();
    co_return co_await dav.dav_propfind(proxy().url("/silent/"), "1", "");
  };
  auto call = asio::co_spawn(pool, imap::testing::as_optional(reader()), asio::use_future);
  // Gives the reader time to take its lock first. If the writer came first, it would finish
  // without waiting and prove nothing.
  std::this_thread::sleep_for(100ms);
  auto writer = [&]() -> asio::awaitable<bool> {
    auto held = co_await lock->write();
    co_return true;
  };
  auto change = asio::co_spawn(pool, writer(), asio::use_future);
  // The writer gets the lock when the reader lets go, so its finishing shows that the stall limit
  // ended the request.
  ASSERT_EQ(change.wait_for(20s), std::future_status::ready);
  auto failed = *call.get();
  ASSERT_FALSE(failed.ok());
  // A stall is reported in the same form as a dropped connection: the request, a colon and the
  // reason, without a status.
  EXPECT_EQ(failed.error().rfind("PROPFIND " + proxy().url("/silent/") + ": ", 0), 0u) << failed.error();
}

}  // namespace
}  // namespace norva::dav
