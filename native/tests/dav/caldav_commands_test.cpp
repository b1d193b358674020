// The calendar commands through the IPC dispatch: argument errors, the
// account lookup and an account without a calendar URL; on Radicale behind
// the recording proxy the five calendar operations, the diagnostic PROPFIND
// and the trace they leave.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "accounts/bridge_state.hpp"
#include "accounts/calendar_commands.hpp"
#include "accounts/contacts_commands.hpp"
#include "core/base64.hpp"
#include "core/json/value.hpp"
#include "core/records/caldav_event.hpp"
#include "dav/caldav_commands.hpp"
#include "dav/dav_trace.hpp"
#include "support/caldav_server.hpp"
#include "support/ipc_call.hpp"
#include "support/read_file.hpp"
#include "support/run.hpp"

namespace norva::dav {
namespace {

namespace fs = std::filesystem;
using records::AccountConfig;
using records::CalDavEvent;
using testing::CalDavServer;
using testing::dav_get;

// The dispatch with the calendar and contacts commands over its own
// account map.
struct Dispatch {
  // Registers both command groups and hands over the shared state. The members are initialised
  // before this body runs, so `state` already exists here.
  Dispatch() {
    accounts::register_calendar_commands(dispatcher);
    accounts::register_contacts_commands(dispatcher);
    dispatcher.manage_state(state);
  }
  // Works after construction too, because the dispatcher holds the same state; tests use this to
  // add further accounts midway.
  void add(const AccountConfig& config) { accounts::register_account(state->account_map->map, config); }
  // The answer is text starting with `ok: ` or `err: `. Tests that parse a result cut off the
  // first four characters.
  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }
  // For well-formed arguments. Text that a JSON object cannot hold, such as a member given twice,
  // has to go through the string overload.
  std::string call(const std::string& name, const json::Value& args) { return call(name, args.dump()); }

  std::shared_ptr<accounts::BridgeState> state = std::make_shared<accounts::BridgeState>();
  ipc::Dispatcher dispatcher;
};

json::Value event_json(const CalDavEvent& e) { return records::cal_dav_event_to_json(e); }

CalDavEvent timed(std::string uid, std::string summary) {
  CalDavEvent e;
  e.uid = std::move(uid);
  e.summary = std::move(summary);
  e.start = "20240110T090000Z";
  e.end = "20240110T100000Z";
  return e;
}

// Leaves the calendar URL unset. The calendar commands know the account but have no server to ask.
AccountConfig contacts_only_account() {
  AccountConfig config;
  config.id = "card-1";
  config.name = "Contacts only";
  config.username = "card";
  // Nothing listens there: the calendar side must never try it.
  config.carddav_url = "http://127.0.0.1:9/card/";
  return config;
}

// No account is added here, so a lookup would end in `account not found`. Getting the argument's
// error instead shows that the arguments are decoded before the account is looked up.
TEST(CalDavCommands, ArgumentErrorsComeFirst) {
  Dispatch d;
  struct Case {
    const char* command;
    std::string args;
    std::string answer;
  };
  // Covers a key that is absent, a value of the wrong type and an event lacking a field. The depth
  // of the diagnostic call must be a string, so the number 1 is refused.
  const Case cases[] = {
      {"caldav_get_calendars", "{}",
       "err: invalid args `accountId` for command `caldav_get_calendars`: command caldav_get_calendars missing "
       "required key accountId"},
      {"caldav_get_events", R"({"accountId":"nobody","calendarId":"c","from":"x"})",
       "err: invalid args `to` for command `caldav_get_events`: command caldav_get_events missing required key to"},
      {"caldav_delete_event", R"({"accountId":"nobody","calendarId":"c","uid":7})",
       "err: invalid args `uid` for command `caldav_delete_event`: invalid type: integer `7`, expected a string"},
      {"caldav_create_event", R"({"accountId":"nobody","calendarId":"c","event":{"uid":"u"}})",
       "err: invalid args `event` for command `caldav_create_event`: missing field `calendar_id`"},
      {"caldav_update_event", R"({"accountId":"nobody","calendarId":"c","uid":"u","event":true})",
       "err: invalid args `event` for command `caldav_update_event`: invalid type: boolean `true`, expected struct "
       "CalendarEvent"},
      {"caldav_debug_propfind", R"({"accountId":"nobody","url":"http://x/","depth":1})",
       "err: invalid args `depth` for command `caldav_debug_propfind`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(d.call(c.command, c.args), c.answer) << c.command;
}

// The map holds one account, but the calls name another, so the failure is about the id and not
// about an empty map.
TEST(CalDavCommands, AnAccountNeverAddedIsNotFound) {
  Dispatch d;
  d.add(contacts_only_account());
  // The event has to be complete, or decoding it would fail before the lookup is reached.
  const json::Value event = event_json(timed("u", "x"));
  const std::pair<const char*, json::Value> calls[] = {
      {"caldav_get_calendars", {{"accountId", "missing"}}},
      {"caldav_get_events", {{"accountId", "missing"}, {"calendarId", "c"}, {"from", "a"}, {"to", "b"}}},
      {"caldav_create_event", {{"accountId", "missing"}, {"calendarId", "c"}, {"event", event}}},
      {"caldav_update_event", {{"accountId", "missing"}, {"calendarId", "c"}, {"uid", "u"}, {"event", event}}},
      {"caldav_delete_event", {{"accountId", "missing"}, {"calendarId", "c"}, {"uid", "u"}}},
      {"caldav_debug_propfind", {{"accountId", "missing"}, {"url", "http://127.0.0.1:9/card/"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(d.call(name, args), "err: account not found") << name;
}

// Reading gives an empty list, as an account with contacts alone is no error, while each change
// fails because there is nowhere to store it.
TEST(CalDavCommands, AnAccountWithoutACalendarUrl) {
  Dispatch d;
  d.add(contacts_only_account());
  const json::Value event = event_json(timed("u", "x"));
  const json::Value cal = {{"accountId", "card-1"}, {"calendarId", "http://127.0.0.1:9/cal/"}};
  // Adds members to a copy of the shared arguments, so one call's extras do not reach the next.
  auto with = [&](json::Value more) {
    json::Value args = cal;
    for (auto& [k, v] : more.items()) args[k] = v;
    return args;
  };
  EXPECT_EQ(d.call("caldav_get_calendars", json::Value{{"accountId", "card-1"}}), "ok: []");
  EXPECT_EQ(d.call("caldav_get_events", with({{"from", "20240101T000000Z"}, {"to", "20240201T000000Z"}})), "ok: []");
  EXPECT_EQ(d.call("caldav_create_event", with({{"event", event}})), "err: not configured");
  EXPECT_EQ(d.call("caldav_update_event", with({{"uid", "u"}, {"event", event}})), "err: not configured");
  EXPECT_EQ(d.call("caldav_delete_event", with({{"uid", "u"}})), "err: not configured");
}

TEST(CalDavCommands, ARepeatedEventFieldKeepsItsLastValue) {
  Dispatch d;
  d.add(contacts_only_account());
  std::string event = event_json(timed("u", "first")).dump();
  // Index 1 is just behind the opening brace, so this summary comes before the real one. The
  // expected `not configured` shows that the doubled member passed decoding and the call got as
  // far as the account.
  event.insert(1, R"("summary":"earlier",)");
  EXPECT_EQ(d.call("caldav_create_event",
                   R"({"accountId":"card-1","calendarId":"http://127.0.0.1:9/cal/","event":)" + event + "}"),
            "err: not configured");
}

TEST(CalendarsJson, MembersInTheirOrderAndNoColourAsNull) {
  // The members come out as id, name, color, writable, which is not alphabetical, so the text has
  // to be written in this order on purpose. Quotes in a name are escaped, and a missing colour is
  // written as null and not left out.
  EXPECT_EQ(json::to_text(calendars_json(
                {{"https://x/a/", "Work \"A\"", "#FF0000FF", true}, {"https://x/b/", "b", std::nullopt, true}})),
            R"([{"id":"https://x/a/","name":"Work \"A\"","color":"#FF0000FF","writable":true},)"
            R"({"id":"https://x/b/","name":"b","color":null,"writable":true}])");
  EXPECT_EQ(json::to_text(calendars_json({})), "[]");
}

// Runs the commands against the fixture's own account, whose id `cal-1` is also what on() puts
// into the arguments.
class CalDavCommandsOnRadicale : public CalDavServer {
 protected:
  void SetUp() override {
    CalDavServer::SetUp();
    d.add(account());
  }
  // Builds the arguments shared by the calendar commands and merges in what one command needs
  // beyond them. `calendar` is the full address through the proxy, not the path.
  static json::Value on(const std::string& calendar, json::Value more = json::Value::object()) {
    json::Value args = {{"accountId", "cal-1"}, {"calendarId", calendar}};
    for (auto& [k, v] : more.items()) args[k] = v;
    return args;
  }
  static std::string stored(const std::string& path) { return dav_get(peers->radicale.port(), path).value_or(""); }

  Dispatch d;
};

TEST_F(CalDavCommandsOnRadicale, CalendarsAndTheEventsOfJanuaryAsExactJson) {
  const std::string path = make_calendar("cmd-jan", "January", "#00FF00FF");
  make_calendar("cmd-plain", "Plain");
  std::string calendars = d.call("caldav_get_calendars", json::Value{{"accountId", "cal-1"}});
  // Searches for one entry inside the list, so other calendars of the same user do not disturb the
  // check.
  EXPECT_NE(
      calendars.find(R"({"id":")" + proxy().url(path) + R"(","name":"January","color":"#00FF00FF","writable":true})"),
      std::string::npos)
      << calendars;
  EXPECT_NE(calendars.find(R"({"id":")" + proxy().url("/alice/cmd-plain/") +
                           R"(","name":"Plain","color":null,"writable":true})"),
            std::string::npos)
      << calendars;

  put_event(path, "kickoff.ics",
            "BEGIN:VEVENT\r\nUID:kickoff\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240110T090000Z\r\n"
            "DTEND:20240110T100000Z\r\nSUMMARY:Kick-off\r\nLOCATION:Room 1\r\nEND:VEVENT\r\n");
  put_event(path, "february.ics",
            "BEGIN:VEVENT\r\nUID:february\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240205T090000Z\r\n"
            "DTEND:20240205T100000Z\r\nSUMMARY:Later\r\nEND:VEVENT\r\n");
  // The series starts before the requested range. Its eight dates run from 27 December to 14
  // February, and the five from 3 to 31 January must be returned.
  put_event(path, "weekly.ics",
            "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20231201T000000Z\r\nDTSTART:20231227T080000Z\r\n"
            "DTEND:20231227T083000Z\r\nRRULE:FREQ=WEEKLY;COUNT=8\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n");
  const json::Value range = {{"from", "20240101T000000Z"}, {"to", "20240201T000000Z"}};
  std::string answer = d.call("caldav_get_events", on(proxy().url(path), range));
  ASSERT_EQ(answer.rfind("ok: ", 0), 0u) << answer;
  json::Value events = json::Value::parse(answer.substr(4));
  std::vector<std::string> seen;
  // The start goes first in the key so that sorting orders by time, and the uid tells apart events
  // that share a day.
  for (const auto& e : events) seen.push_back(e["start"].get<std::string>() + " " + e["uid"].get<std::string>());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"20240103T080000Z weekly", "20240110T080000Z weekly",
                                            "20240110T090000Z kickoff", "20240117T080000Z weekly",
                                            "20240124T080000Z weekly", "20240131T080000Z weekly"}));

  // The answer is the backend's list as the value builder writes it.
  DavAdapter dav(account(), {});
  // Asks the adapter directly for the same range. The two texts are compared whole, so the order
  // of the events and of their members counts as well.
  auto direct = imap::testing::run(dav.get_events(proxy().url(path), "20240101T000000Z", "20240201T000000Z"));
  ASSERT_TRUE(direct.ok()) << direct.error();
  EXPECT_EQ(answer, "ok: " + json::to_text(records::cal_dav_event_list_to_json(*direct)));
  auto kickoff = std::find_if(events.begin(), events.end(), [](const json::Value& e) { return e["uid"] == "kickoff"; });
  ASSERT_NE(kickoff, events.end());
  // dump() writes the parsed members in alphabetical order, unlike the answer itself. ical_raw
  // holds the VEVENT alone, without the calendar around it, with LF line ends and none after the
  // last line.
  EXPECT_EQ(kickoff->dump(),
            R"({"all_day":false,"attachments":[],"attendees":[],"calendar_id":")" + proxy().url(path) +
                R"(","color":null,"description":"","end":"20240110T100000Z","ical_raw":"BEGIN:VEVENT\nUID:kickoff\n)"
                // Radicale writes the expanded object in its own property order.
                R"(DTSTART:20240110T090000Z\nDTEND:20240110T100000Z\nDTSTAMP:20240101T000000Z\nLOCATION:Room 1\n)"
                R"(SUMMARY:Kick-off\nEND:VEVENT","location":"Room 1","organizer":null,"recurrence":null,)"
                R"("start":"20240110T090000Z","status":"","summary":"Kick-off","uid":"kickoff"})");
}

TEST_F(CalDavCommandsOnRadicale, CreateUpdateAndDeleteRoundTrip) {
  const std::string path = make_calendar("cmd-rw", "Changes");
  const std::string cal = proxy().url(path);
  std::string created = d.call("caldav_create_event", on(cal, {{"event", event_json(timed("", "Planning"))}}));
  std::smatch m;
  // The result is a JSON string, so the quotes belong to the answer; the group captures the
  // generated UID that the rest of the test works with.
  ASSERT_TRUE(std::regex_match(
      created, m, std::regex(R"(ok: "([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})\")")))
      << created;
  const std::string uid = m[1];
  EXPECT_NE(stored(path + uid + ".ics").find("UID:" + uid + "\r\n"), std::string::npos);

  // The comma in the summary is there for the check below: iCalendar text needs it escaped, so it
  // must be stored as `\,`.
  CalDavEvent renamed = timed(uid, "Planning, moved");
  renamed.start = "20240111T090000Z";
  renamed.end = "20240111T100000Z";
  EXPECT_EQ(d.call("caldav_update_event", on(cal, {{"uid", uid}, {"event", event_json(renamed)}})), "ok: null");
  std::string after = stored(path + uid + ".ics");
  EXPECT_NE(after.find("SUMMARY:Planning\\, moved\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("DTSTART:20240111T090000Z\r\n"), std::string::npos) << after;

  // The adapter's message is passed on unchanged behind `err: `.
  EXPECT_EQ(d.call("caldav_update_event", on(cal, {{"uid", "absent"}, {"event", event_json(renamed)}})),
            "err: update_event: UID absent not found in " + cal);
  EXPECT_EQ(d.call("caldav_delete_event", on(cal, {{"uid", uid}})), "ok: null");
  EXPECT_EQ(dav_get(peers->radicale.port(), path + uid + ".ics"), std::nullopt);
  // The second delete fails already at the lookup, because no object has this UID any more, so
  // there is no resource to send a DELETE to.
  EXPECT_EQ(d.call("caldav_delete_event", on(cal, {{"uid", uid}})),
            "err: delete_event: UID " + uid + " not found in " + cal);
}

// The body used when the call gives none. It must match character for character, both in the
// request and in the `request_body` of the answer.
constexpr const char* kDefaultPropfind =
    "<?xml version=\"1.0\"?>\n"
    "<propfind xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" xmlns:I=\"http://apple.com/ns/ical/\">\n"
    "  <prop><resourcetype/><displayname/><I:calendar-color/><C:supported-calendar-component-set/></prop>\n"
    "</propfind>";

// For this command an HTTP status is a result and not an error: 207, 404 and 401 all come back in
// an `ok` answer.
TEST_F(CalDavCommandsOnRadicale, TheDiagnosticPropfindReportsEveryStatus) {
  make_calendar("cmd-diag", "Diagnosis");
  // The expected header is built here from user and password, so the check does not lean on the
  // code it tests.
  const std::string basic = "Basic " + base64_encode(std::string(testing::kDavUser) + ":" + testing::kDavPassword);
  std::string answer =
      d.call("caldav_debug_propfind", json::Value{{"accountId", "cal-1"}, {"url", proxy().url("/alice/")}});
  // Fixes the order at the start of the answer, status before request_body; the rest is read by
  // name.
  ASSERT_EQ(answer.rfind(R"(ok: {"status":207,"request_body":)", 0), 0u) << answer;
  json::Value reply = json::Value::parse(answer.substr(4));
  EXPECT_EQ(reply["request_body"], kDefaultPropfind);
  EXPECT_NE(reply["response_body"].get<std::string>().find("/alice/cmd-diag/"), std::string::npos);
  auto requests = proxy().requests();
  // A single request shows that the command goes straight to the given address, with no search for
  // calendars before it.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "PROPFIND");
  EXPECT_EQ(requests[0]["depth"], "1");
  EXPECT_EQ(requests[0]["body"], kDefaultPropfind);
  EXPECT_EQ(requests[0]["authorization"], basic);

  proxy().clear_log();
  // Depth and body given by the caller replace the defaults, which are `1` and the text above.
  answer = d.call("caldav_debug_propfind", json::Value{{"accountId", "cal-1"},
                                                       {"url", proxy().url("/alice/cmd-diag/")},
                                                       {"depth", "0"},
                                                       {"body", "<propfind xmlns=\"DAV:\"><allprop/></propfind>"}});
  EXPECT_EQ(json::Value::parse(answer.substr(4))["status"], 207) << answer;
  EXPECT_EQ(proxy().requests().at(0)["depth"], "0");
  EXPECT_EQ(proxy().requests().at(0)["body"], "<propfind xmlns=\"DAV:\"><allprop/></propfind>");

  answer = d.call("caldav_debug_propfind", json::Value{{"accountId", "cal-1"}, {"url", proxy().url("/alice/none/")}});
  EXPECT_EQ(json::Value::parse(answer.substr(4))["status"], 404) << answer;

  // A copy under another id, so the good account stays usable beside it.
  AccountConfig wrong = account();
  wrong.id = "wrong";
  wrong.password = "not-it";
  d.add(wrong);
  answer = d.call("caldav_debug_propfind", json::Value{{"accountId", "wrong"}, {"url", proxy().url("/alice/")}});
  EXPECT_EQ(json::Value::parse(answer.substr(4))["status"], 401) << answer;

  // A stored token goes out as it is, even when it has expired.
  AccountConfig token = account();
  // The copy keeps its password, so the test also shows that a token is preferred to it. The
  // expiry lies long past and the token address uses the port where nothing is expected to listen,
  // so a refresh would not succeed. One request carrying the old token shows that none was needed.
  token.id = "token";
  token.oauth2_token = "at-initial";
  token.oauth2_token_expires_at = 1;
  token.oauth2_refresh_token = "rt";
  token.oauth2_client_id = "client";
  token.oauth2_token_url = "http://127.0.0.1:9/token";
  d.add(token);
  proxy().clear_log();
  answer = d.call("caldav_debug_propfind", json::Value{{"accountId", "token"}, {"url", proxy().url("/alice/")}});
  EXPECT_EQ(json::Value::parse(answer.substr(4))["status"], 207) << answer;
  ASSERT_EQ(proxy().requests().size(), 1u);
  EXPECT_EQ(proxy().requests()[0]["authorization"], "Bearer at-initial");
}

// The command sends the account's credentials to an address the caller chooses. It must therefore
// refuse an address whose scheme, host or port differs from the account's own, and refuse it
// before connecting.
TEST_F(CalDavCommandsOnRadicale, TheDiagnosticPropfindStaysOnTheAccountsServer) {
  // Cuts the scheme and host off the proxy's base address, which leaves the port as text.
  const std::string port = proxy().url("").substr(std::string("http://127.0.0.1:").size());
  // The same host on another port, which must count as a different server.
  const std::string radicale = std::to_string(peers->radicale.port());
  struct Case {
    std::string url;
    std::string depth;
    std::string answer;
  };
  auto refused = [](const std::string& url) { return "err: refused: " + url + " is not on the account's server"; };
  // The first three differ from the account in host name, port or scheme; localhost is refused
  // because names are compared, not the machines behind them. In the fourth the account's address
  // is only user info, and the host follows the `@`. Then come an address without a host and one
  // with a line break. The last three put a line break or a zero byte into the depth, where a line
  // break could start a header of its own. The explicit length 2 keeps the zero byte in the
  // string.
  const std::vector<Case> cases = {
      {"http://localhost:" + port + "/alice/", "1", refused("http://localhost:" + port + "/alice/")},
      {"http://127.0.0.1:" + radicale + "/alice/", "1", refused("http://127.0.0.1:" + radicale + "/alice/")},
      {"https://127.0.0.1:" + port + "/alice/", "1", refused("https://127.0.0.1:" + port + "/alice/")},
      {"http://127.0.0.1:" + port + "@localhost:" + port + "/alice/", "1",
       refused("http://127.0.0.1:" + port + "@localhost:" + port + "/alice/")},
      {"/alice/", "1", refused("/alice/")},
      {"http://127.0.0.1:" + port + "/alice/\r\nX-Other: 1", "1",
       refused("http://127.0.0.1:" + port + "/alice/\r\nX-Other: 1")},
      {proxy().url("/alice/"), "1\r\nX-Other: 1", "err: Depth value holds a control character"},
      {proxy().url("/alice/"), "1\n", "err: Depth value holds a control character"},
      {proxy().url("/alice/"), std::string("1\0", 2), "err: Depth value holds a control character"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d.call("caldav_debug_propfind", json::Value{{"accountId", "cal-1"}, {"url", c.url}, {"depth", c.depth}}),
              c.answer)
        << c.url;
  }
  // Counts connections and not just requests, so it also shows that the refused calls did not
  // reach out at all.
  EXPECT_EQ(proxy().connections(), 0);

  // The same origin in other letters, or with its default port written out.
  AccountConfig named = account();
  named.id = "named";
  named.caldav_url = "http://localhost:" + port + "/alice/";
  named.carddav_url = "http://localhost/card/";
  d.add(named);
  std::string answer = d.call("caldav_debug_propfind",
                              json::Value{{"accountId", "named"}, {"url", "http://LocalHost:" + port + "/alice/"}});
  EXPECT_EQ(answer.rfind(R"(ok: {"status":207,)", 0), 0u) << answer;
  answer = d.call("caldav_debug_propfind", json::Value{{"accountId", "named"}, {"url", "HTTP://localhost:80/card/"}});
  // Rules out only the refusal. What answers on port 80 depends on the machine, so the rest of the
  // answer is left open.
  EXPECT_EQ(answer.find("is not on the account's server"), std::string::npos) << answer;
}

// Every command with the trace directory unset and then set: no file
// appears while it is unset, and the file holds the calendar side's entries
// but no secret and no calendar or card text.
TEST_F(CalDavCommandsOnRadicale, TheTraceIsWrittenOnlyWhenSetAndHoldsNoSecretsOrBodies) {
  norva::testing::TempDir home;
  norva::testing::TempDir trace;
  // The data directory and the working directory both lie under `home`, so a trace file written to
  // either place by default would turn up in the search after the first run.
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  const fs::path cwd = fs::current_path();
  ASSERT_EQ(chdir(home.path().c_str()), 0);

  const std::string path = make_calendar("cmd-trace", "Trace");
  // One attachment is inline and one is a link, so parsing has to record both. The inline text has
  // 8 characters, which is the value_len=8 expected in the trace.
  put_event(path, "attached.ics",
            "BEGIN:VEVENT\r\nUID:attached\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240116T090000Z\r\n"
            "DTEND:20240116T100000Z\r\nSUMMARY:Secret agenda\r\n"
            "ATTACH;FMTTYPE=image/png;ENCODING=BASE64;VALUE=BINARY:iVBORw0K\r\n"
            "ATTACH;FILENAME=minutes.pdf:https://files.example.org/minutes\r\nEND:VEVENT\r\n");
  // The contacts command runs in the same pass, so it needs an address book with a card whose text
  // must stay out of the trace.
  EXPECT_EQ(testing::dav_setup_request(peers->radicale.port(), "MKCOL", "/alice/cmd-trace-book/",
                                       "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" "
                                       "xmlns:CR=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop><D:resourcetype>"
                                       "<D:collection/><CR:addressbook/></D:resourcetype></D:prop></D:set></D:mkcol>"),
            201);
  EXPECT_EQ(testing::dav_setup_request(peers->radicale.port(), "PUT", "/alice/cmd-trace-book/p.vcf",
                                       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p\r\nFN:Private Person\r\nEND:VCARD\r\n",
                                       "text/vcard"),
            201);

  // The password also in the URLs, and a token beside it.
  AccountConfig config = account();
  config.id = "traced";
  const std::string with_user =
      "http://" + std::string(testing::kDavUser) + ":" + testing::kDavPassword + "@" + proxy().url("/alice/").substr(7);
  config.caldav_url = with_user;
  config.carddav_url = with_user;
  config.oauth2_token = "at-initial";
  CalDavEvent event = timed("", "Secret agenda");
  event.description = "Confidential notes";
  event.attachments = {{"notes.txt", "text/plain", "", "c2VjcmV0", 6},
                       {"plan.pdf", "application/pdf", "https://f/p", "", 9}};

  // One pass through the calendar commands and the contacts command for a fresh account id. Both
  // passes do the same work, so the trace directory is what separates them. An ASSERT in here ends
  // only this lambda, not the test.
  auto run_all = [&](const std::string& id) {
    d.add([&] {
      AccountConfig c = config;
      c.id = id;
      return c;
    }());
    json::Value calendars =
        json::Value::parse(d.call("caldav_get_calendars", json::Value{{"accountId", id}}).substr(4));
    std::string cal;
    // Takes the address from the listing by display name, as a client would, because the account's
    // own URL carries the user info.
    for (const auto& c : calendars)
      if (c["name"] == "Trace") cal = c["id"];
    ASSERT_FALSE(cal.empty()) << calendars.dump();
    auto args = [&](json::Value more) {
      json::Value a = {{"accountId", id}, {"calendarId", cal}};
      for (auto& [k, v] : more.items()) a[k] = v;
      return a;
    };
    EXPECT_EQ(
        d.call("caldav_get_events", args({{"from", "20240101T000000Z"}, {"to", "20240201T000000Z"}})).rfind("ok: [", 0),
        0u);
    std::string created = d.call("caldav_create_event", args({{"event", event_json(event)}}));
    ASSERT_EQ(created.rfind("ok: \"", 0), 0u) << created;
    const std::string uid = json::Value::parse(created.substr(4));
    CalDavEvent changed = event;
    changed.uid = uid;
    EXPECT_EQ(d.call("caldav_update_event", args({{"uid", uid}, {"event", event_json(changed)}})), "ok: null");
    EXPECT_EQ(d.call("caldav_delete_event", args({{"uid", uid}})), "ok: null");
    // The check for the account's server passes although the account's URLs hold a user and
    // password.
    EXPECT_EQ(d.call("caldav_debug_propfind", json::Value{{"accountId", id}, {"url", cal}}).rfind("ok: {", 0), 0u);
    const std::string book = with_user + "cmd-trace-book/";
    // Shows that the card's text really was read, so its absence from the trace means it was left
    // out and not that it was missing.
    EXPECT_NE(
        d.call("carddav_get_contacts", json::Value{{"accountId", id}, {"addressbookId", book}}).find("Private Person"),
        std::string::npos);
  };

  // The pass without a trace has to come first, since the directory stays set once it has been
  // given.
  run_all("untraced");
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    EXPECT_NE(entry.path().filename(), kDavTraceFile) << entry.path();

  set_dav_trace_dir(trace.path());
  run_all("traced");
  // Returns to the old working directory before the temporary one goes out of scope. Both this and
  // the environment variable belong to the whole process, so later tests would feel them.
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  unsetenv("XDG_DATA_HOME");
  const std::string text = norva::testing::read_file(trace.path() / kDavTraceFile);
  // Fragments, because lengths and counts that depend on the server's answer are left out.
  // Together they cover finding the calendar, parsing the stored event and writing the new one.
  for (const std::string& entry : std::vector<std::string>{
           "[get_calendars] using home=" + proxy().url("/alice/") + "\n",
           std::string("[get_calendars] response body len="),
           std::string("[get_calendars] find_all_tags(response) returned "),
           std::string("  response[0] href=/alice/ resourcetype="),
           "    \u2192 ACCEPTED as calendar: " + proxy().url(path) + "\n",
           std::string("[get_calendars] returning "),
           std::string("[parse_vevent] ATTACH found: params={"),
           std::string(" value_len=8\n"),
           std::string("[parse_vevent] uid=attached returned with 2 attachments\n"),
           std::string(" writing 2 attachments\n"),
           std::string("  ATTACH filename=notes.txt mime=text/plain url_len=0 inline_len=8\n"),
           std::string("  ATTACH filename=plan.pdf mime=application/pdf url_len=11 inline_len=0\n"),
       }) {
    EXPECT_NE(text.find(entry), std::string::npos) << entry << " not in\n" << text;
  }
  // Each kind of leak has its own marker: the password, the token and header words for
  // credentials, `alice:` for user info in an address, the event's and the card's texts, and tags
  // such as `BEGIN:` or `<propfind` for a body copied whole.
  for (const char* secret :
       {testing::kDavPassword, "at-initial", "Authorization", "Bearer", "Basic", "alice:", "BEGIN:", "END:V", "SUMMARY",
        "Secret agenda", "Confidential", "c2VjcmV0", "FN:", "Private Person", "<multistatus", "<propfind"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
}

}  // namespace
}  // namespace norva::dav
