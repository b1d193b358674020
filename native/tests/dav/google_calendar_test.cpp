// Google accounts' calendars through the caldav_ commands, against the
// Calendar API stand-in: paging, reading events into the CalDAV shapes,
// writing them, and changes laid over the stored event so that nothing the
// program does not model is lost; plus the time texts both ways.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "accounts/bridge_state.hpp"
#include "accounts/calendar_commands.hpp"
#include "core/json/value.hpp"
#include "core/records/caldav_event.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/google_json.hpp"
#include "support/dav_peers.hpp"
#include "support/http_peer.hpp"
#include "support/ipc_call.hpp"
#include "support/temp_dir.hpp"

namespace norva::dav {
namespace {

using records::AccountConfig;
using records::CalDavEvent;

TEST(GoogleTimes, BothWays) {
  struct Case {
    const char* rfc3339;
    const char* ical;
  };
  // Offsets are subtracted to reach UTC and may change the date: 23:30 at -02:30 is 02:00 on the
  // next day, and 23:59:59 at -01:00 falls in the next year. Fractions of a second are dropped. In
  // the fallback any offset is ignored, so 10:00+01:00 followed by more text stays 10:00, an
  // impossible date keeps its digits, and a bare date gets midnight.
  for (const Case& c : std::vector<Case>{
           {"2024-01-15T10:00:00+01:00", "20240115T090000Z"},
           {"2024-01-15t23:30:00.250-02:30", "20240116T020000Z"},
           {"2024-01-15 10:00:00Z", "20240115T100000Z"},
           {"2024-12-31T23:59:59-01:00", "20250101T005959Z"},
           // Not complete RFC 3339: read for its digits.
           {"2024-01-15T10:00:00", "20240115T100000Z"},
           {"2024-02-30T10:00:00Z", "20240230T100000Z"},
           {"2024-01-15T10:00:00+01:00 later", "20240115T100000Z"},
           {"2024-01-15", "20240115T000000Z"},
       }) {
    EXPECT_EQ(rfc3339_to_ical_utc(c.rfc3339), c.ical) << c.rfc3339;
  }
  EXPECT_EQ(ical_to_rfc3339("20240115T090000Z"), "2024-01-15T09:00:00Z");
  // A bare date is not a date-time and ends up at the epoch, so all-day values have to go through
  // google_time_json with its flag set.
  EXPECT_EQ(ical_to_rfc3339("20240115"), "1970-01-01T00:00:00Z");
  EXPECT_EQ(google_time_json("20240115", true), (json::Value{{"date", "2024-01-15"}}));
  // A text too short to be a date is passed on as it is instead of being cut into parts.
  EXPECT_EQ(google_time_json("2024", true), (json::Value{{"date", "2024"}}));
  EXPECT_EQ(google_time_json("20240115T090000Z", false), (json::Value{{"dateTime", "2024-01-15T09:00:00Z"}}));
}

TEST(GoogleJson, WritesOnlyWhatIsSetAndThePalettesColour) {
  // The uid, status, rule and organizer are set here but missing from the expected JSON: they are
  // not sent. An attendee without a name has no displayName key, as opposed to an empty one.
  CalDavEvent event;
  event.uid = "u1";
  event.summary = "Review";
  event.start = "20240115";
  event.end = "20240116";
  event.all_day = true;
  event.status = "CONFIRMED";
  event.recurrence = "FREQ=DAILY";
  event.organizer = records::MailAddress{.name = "Ann", .email = "ann@example.com"};
  event.attendees = {{.name = "Bob", .email = "bob@example.com"}, {.name = "", .email = "cy@example.com"}};
  event.color = "#A4BDFC";
  EXPECT_EQ(google_event_json(event), json::Value::parse(R"({"summary":"Review","start":{"date":"2024-01-15"},
      "end":{"date":"2024-01-16"},"attendees":[{"email":"bob@example.com","displayName":"Bob"},
      {"email":"cy@example.com"}],"colorId":"1"})"));
  // A colour with no palette entry has no id to send, so the key is left out altogether.
  event.color = "#123456";
  EXPECT_FALSE(google_event_json(event).contains("colorId"));
}

// The account is Google's by its calendar URL; its requests go to the stand-in.
class GoogleCalendar : public ::testing::Test {
 protected:
  // Both servers are started once and shared by all tests of the suite, so whatever a test leaves
  // in them has to be cleared in SetUp.
  static void SetUpTestSuite() {
    peer = new testing::GooglePeer();
    token_endpoint = new net::testing::HttpPeer(false);
  }
  static void TearDownTestSuite() {
    set_google_api_base("https://www.googleapis.com");
    delete peer;
    delete token_endpoint;
  }
  void SetUp() override {
    // Set again for each test because one of them points the base at a dead port. The state and
    // the log are emptied too, since the tests count requests from the start.
    set_google_api_base(peer->base());
    peer->set_state(json::Value::object());
    peer->clear_log();
    accounts::register_calendar_commands(dispatcher);
    dispatcher.manage_state(state);
    add(account("g-1"));
  }

  // The token has no expiry set and goes out unchanged as "Bearer at-initial"; the refresh test
  // adds the fields that make it due.
  static AccountConfig account(const std::string& id) {
    AccountConfig c;
    c.id = id;
    c.name = "Ann";
    c.email = "ann@example.com";
    c.caldav_url = "https://apidata.googleusercontent.com/caldav/v2/";
    c.oauth2_token = "at-initial";
    return c;
  }
  // Works on the map inside the shared state, so a test can add a second account after the
  // commands have been registered.
  void add(const AccountConfig& config) { accounts::register_account(state->account_map->map, config); }

  // Arguments that name an account keep it; the others get the one from SetUp. The answer is text
  // that begins with "ok: " or "err: ", and the tests compare it in that form.
  std::string call(const std::string& name, json::Value args) {
    if (!args.contains("accountId")) args["accountId"] = "g-1";
    return norva::testing::ipc_call(dispatcher, name, args.dump());
  }
  // On an error the failure is recorded with the answer's text, and a null value comes back, so
  // the error message is never parsed as JSON.
  json::Value ok_json(const std::string& name, json::Value args) {
    std::string answer = call(name, std::move(args));
    EXPECT_EQ(answer.rfind("ok: ", 0), 0u) << answer;
    return answer.starts_with("ok: ") ? json::Value::parse(answer.substr(4)) : json::Value();
  }
  // The HTTP methods in the order they arrived, for checking that a command sent no more than it
  // should, above all no write after a refusal.
  static std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const auto& r : peer->requests()) out.push_back(r["method"].get<std::string>());
    return out;
  }
  // The calendar id goes in as given, so one with special characters has to be passed already
  // encoded, as in ann%40example.com.
  static std::string events_url(const std::string& calendar) {
    return peer->base() + "/calendar/v3/calendars/" + calendar + "/events";
  }

  static inline testing::GooglePeer* peer = nullptr;
  static inline net::testing::HttpPeer* token_endpoint = nullptr;
  // googletest builds a new fixture object for each test, so accounts and dispatcher start fresh,
  // unlike the two static servers.
  std::shared_ptr<accounts::BridgeState> state = std::make_shared<accounts::BridgeState>();
  ipc::Dispatcher dispatcher;
};

TEST_F(GoogleCalendar, SixHundredCalendarsComeInThreePagesWithTheirNamesAndRights) {
  json::Value calendars = json::Value::array();
  // The display name is the first non-empty one of summaryOverride, summary and id: an empty
  // override yields to "Team", and "Mine" wins over an empty summary.
  calendars.push_back({{"id", "team"},
                       {"summaryOverride", ""},
                       {"summary", "Team"},
                       {"accessRole", "owner"},
                       {"backgroundColor", "#16a765"}});
  calendars.push_back({{"id", "nameless"}, {"accessRole", "reader"}});
  calendars.push_back({{"id", "busy"}, {"summary", ""}, {"summaryOverride", "Mine"}, {"accessRole", "freeBusyReader"}});
  // An entry without an id cannot be addressed later and is skipped, which is why 600 entries give
  // 599 calendars.
  calendars.push_back({{"summary", "no id"}});
  // A colour that is present but empty stays an empty string, whereas a missing one becomes null.
  // Owner and writer count as writable, reader and freeBusyReader do not.
  calendars.push_back({{"id", "writer"}, {"summary", "W"}, {"accessRole", "writer"}, {"backgroundColor", ""}});
  while (calendars.size() < 600) {
    // The size before the push serves as the number, so the last id is c599.
    calendars.push_back({{"id", "c" + std::to_string(calendars.size())}, {"accessRole", "reader"}});
  }
  peer->set_state({{"calendars", calendars}});
  json::Value got = ok_json("caldav_get_calendars", json::Value::object());
  ASSERT_EQ(got.size(), 599u);
  EXPECT_EQ(got[0], json::Value::parse(R"({"id":"team","name":"Team","color":"#16a765","writable":true})"));
  EXPECT_EQ(got[1], json::Value::parse(R"({"id":"nameless","name":"nameless","color":null,"writable":false})"));
  EXPECT_EQ(got[2], json::Value::parse(R"({"id":"busy","name":"Mine","color":null,"writable":false})"));
  EXPECT_EQ(got[3], json::Value::parse(R"({"id":"writer","name":"W","color":"","writable":true})"));
  EXPECT_EQ(got.back()["id"], "c599");
  auto requests = peer->requests();
  // At 250 entries a page, 600 take three requests of 250, 250 and 100.
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::string> tokens;
  for (const auto& r : requests) {
    EXPECT_EQ(r["path"], "/calendar/v3/users/me/calendarList");
    EXPECT_EQ(r["query"]["maxResults"], "250");
    EXPECT_EQ(r["authorization"], "Bearer at-initial");
    // The dash marks a request that carried no pageToken at all, which only the first may be.
    tokens.push_back(r["query"].value("pageToken", "-"));
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"-", "250", "500"}));
}

TEST_F(GoogleCalendar, PagingEndsAtAnEmptyTokenAtTheBoundAndFailsWhole) {
  json::Value calendars = json::Value::array({{{"id", "a"}}});
  // An empty nextPageToken means the same as none; following it would fetch the first page over
  // and over.
  peer->set_state({{"calendars", calendars}, {"switches", {{"emptyNextPageToken", true}}}});
  EXPECT_EQ(ok_json("caldav_get_calendars", json::Value::object()).size(), 1u);
  EXPECT_EQ(peer->requests().size(), 1u);

  peer->clear_log();
  // A server that hands out a token every time is cut off after 100 pages. That is no error: the
  // one calendar from each page is kept, which makes 100.
  peer->set_state({{"calendars", calendars}, {"switches", {{"endlessTokens", true}}}});
  EXPECT_EQ(ok_json("caldav_get_calendars", json::Value::object()).size(), 100u);
  EXPECT_EQ(peer->requests().size(), 100u);

  // A failing second page drops the first with it.
  json::Value many = json::Value::array();
  // 300 entries are enough to need a second page, the one that fails.
  for (int i = 0; i < 300; ++i) many.push_back({{"id", "c" + std::to_string(i)}});
  peer->set_state({{"calendars", many}, {"switches", {{"errorPage", {{"page", 2}, {"status", 500}}}}}});
  const std::string second = peer->base() + "/calendar/v3/users/me/calendarList?maxResults=250&pageToken=250";
  // Searching backwards from position 0 matches only at the start, so this tests a prefix; the
  // part after it, which depends on the server's body, is left open. The URL in the message
  // includes the page token and so tells which page failed.
  EXPECT_EQ(call("caldav_get_calendars", json::Value::object())
                .rfind("err: google GET " + second + " \u2192 500 Internal Server Error: ", 0),
            0u);

  // A successful answer whose body is no JSON is an error of its own, told apart from an HTTP
  // status by its wording.
  peer->set_state({{"switches", {{"notJson", true}}}});
  EXPECT_EQ(call("caldav_get_calendars", json::Value::object())
                .rfind("err: google JSON parse (" + peer->base() + "/calendar/v3/users/me/calendarList", 0),
            0u);
}

TEST_F(GoogleCalendar, EventsReadIntoTheCalDavShape) {
  // Six items go in and three come out. The cancelled one is dropped, as are the one without an
  // end and the last one, which has neither a usable iCalUID nor an id.
  const json::Value items = json::Value::parse(R"([
    {"id":"d1","iCalUID":"day@x","summary":"Holiday","start":{"date":"2024-01-15"},"end":{"date":"2024-01-16"},
     "colorId":"11"},
    {"id":"t1","iCalUID":"","summary":"Call","location":"Room","start":{"dateTime":"2024-01-15T10:00:00+01:00"},
     "end":{"dateTime":"2024-01-15T11:00:00+01:00"},"status":"tentative","colorId":"12",
     "organizer":{"email":"ann@example.com","displayName":"Ann"},
     "attendees":[{"email":"bob@example.com","responseStatus":"accepted"}],
     "attachments":[{"fileUrl":"https://drive/x","mimeType":"application/pdf"}]},
    {"id":"n1","summary":"No end time","start":{"dateTime":"2024-01-16T08:00:00Z"},"end":{"date":"2024-01-16"},
     "organizer":"someone"},
    {"id":"c1","status":"cancelled","start":{"dateTime":"2024-01-17T08:00:00Z"},"end":{"dateTime":"2024-01-17T09:00:00Z"}},
    {"id":"s1","start":{"dateTime":"2024-01-18T08:00:00Z"}},
    {"iCalUID":"","start":{"date":"2024-01-19"},"end":{"date":"2024-01-20"}}
  ])");
  peer->set_state({{"events", {{"ann@example.com", items}}}});
  json::Value got = ok_json("caldav_get_events",
                            {{"calendarId", "ann@example.com"}, {"from", "20240101T000000Z"}, {"to", "20240201"}});
  ASSERT_EQ(got.size(), 3u) << got.dump();
  // A missing status reads as CONFIRMED, and the palette id is turned into its colour text.
  EXPECT_EQ(got[0], json::Value::parse(R"({"uid":"day@x","calendar_id":"ann@example.com","summary":"Holiday",
      "description":"","location":"","start":"20240115","end":"20240116","all_day":true,"recurrence":null,
      "attendees":[],"organizer":null,"status":"CONFIRMED","color":"#dc2127","attachments":[],"ical_raw":""})"));
  // Here the fallbacks show: an empty iCalUID gives way to the id, a palette id with no colour
  // reads as null, and an attachment without a title gets a fixed name. The times move from +01:00
  // to UTC.
  EXPECT_EQ(got[1], json::Value::parse(R"({"uid":"t1","calendar_id":"ann@example.com","summary":"Call",
      "description":"","location":"Room","start":"20240115T090000Z","end":"20240115T100000Z","all_day":false,
      "recurrence":null,"attendees":[{"name":"","email":"bob@example.com"}],
      "organizer":{"name":"Ann","email":"ann@example.com"},"status":"TENTATIVE","color":null,
      "attachments":[{"filename":"attachment","mime_type":"application/pdf","url":"https://drive/x",
      "inline_base64":"","size":0}],"ical_raw":""})"));
  EXPECT_EQ(got[2]["start"], "20240116T080000Z");
  // The end holds only a date although the start has a time, so the event ends when it starts.
  EXPECT_EQ(got[2]["end"], "20240116T080000Z");
  // An organizer that is not an object still gives a record, with both fields empty, and does not
  // make the event fail.
  EXPECT_EQ(got[2]["organizer"], json::Value::parse(R"({"name":"","email":""})"));

  auto request = peer->requests().at(0);
  // The calendar id is one path segment, so its @ is escaped.
  EXPECT_EQ(request["path"], "/calendar/v3/calendars/ann%40example.com/events");
  // With singleEvents the server expands a series into its instances, which ordering by start time
  // requires. The range end was given as a bare date and becomes midnight UTC.
  EXPECT_EQ(request["query"], json::Value::parse(R"({"singleEvents":"true","orderBy":"startTime",
      "showDeleted":"false","maxResults":"2500","timeMin":"2024-01-01T00:00:00Z","timeMax":"2024-02-01T00:00:00Z"})"));
}

TEST_F(GoogleCalendar, CreateSendsTheEventAndAnswersItsUid) {
  CalDavEvent event;
  event.uid = "own-uid";
  event.calendar_id = "ann@example.com";
  event.summary = "Planning";
  event.start = "20240115T090000Z";
  event.end = "20240115T100000Z";
  event.color = "#51B749";
  const json::Value args = {{"calendarId", "ann@example.com"}, {"event", records::cal_dav_event_to_json(event)}};
  // The server assigns its own uid, and that is the answer, not the "own-uid" sent with the call:
  // later changes look the event up by it.
  EXPECT_EQ(call("caldav_create_event", args), "ok: \"ev1@google.com\"");
  auto stored = peer->state()["events"]["ann@example.com"][0];
  EXPECT_EQ(stored["start"], json::Value::parse(R"({"dateTime":"2024-01-15T09:00:00Z"})"));
  EXPECT_EQ(stored["colorId"], "10");
  EXPECT_FALSE(stored.contains("status"));
  EXPECT_EQ(peer->requests().back()["path"], "/calendar/v3/calendars/ann%40example.com/events");

  struct Case {
    const char* answer;
    const char* uid;
  };
  // Without an iCalUID the id is used, but one that is present and empty leads straight to the
  // event's own uid, even with an id beside it. Reading events differs there and takes the id. An
  // unreadable body does not fail the command, since the status already said that the event was
  // created.
  for (const Case& c : std::vector<Case>{{R"({"id":"only-id"})", "only-id"},
                                         {R"({"iCalUID":"","id":"x"})", "own-uid"},
                                         {"{}", "own-uid"},
                                         {"not json", "own-uid"}}) {
    peer->set_state({{"switches", {{"createAnswer", c.answer}}}});
    EXPECT_EQ(call("caldav_create_event", args), std::string("ok: \"") + c.uid + "\"") << c.answer;
  }

  // A refused POST is reported under the name of the command, with the URL and the status text.
  peer->set_state({{"switches", {{"methodStatus", {{"POST", 403}}}}}});
  EXPECT_EQ(call("caldav_create_event", args)
                .rfind("err: create_event(google) " + events_url("ann%40example.com") + " \u2192 403 Forbidden: ", 0),
            0u);
}

TEST_F(GoogleCalendar, TransportFailuresNameTheRequest) {
  // Nothing is expected to listen on this port, so the request fails before there is any HTTP
  // status. SetUp points the base back for the next test.
  set_google_api_base("http://127.0.0.1:9");
  add(account("g-off"));
  CalDavEvent event;
  event.uid = "u";
  event.calendar_id = "c";
  event.start = "20240115T090000Z";
  const json::Value args = {
      {"accountId", "g-off"}, {"calendarId", "c"}, {"event", records::cal_dav_event_to_json(event)}};
  EXPECT_EQ(call("caldav_create_event", args)
                .rfind("err: google POST http://127.0.0.1:9/calendar/v3/calendars/c/events: ", 0),
            0u);
  // Deleting starts with a search by uid, so the request that fails, and that the message names,
  // is a GET.
  EXPECT_EQ(call("caldav_delete_event", {{"accountId", "g-off"}, {"calendarId", "c"}, {"uid", "u"}})
                .rfind("err: google GET http://127.0.0.1:9/calendar/v3/calendars/c/events?iCalUID=u", 0),
            0u);
}

// A weekly series with everything Google keeps that the program does not model.
json::Value rich_series() {
  // The series starts on 8 January at 10:00 in Berlin, 09:00 UTC. The capital B in Bob's address
  // matters: the changes below write it in lowercase. A new value is built on each call, so a test
  // may edit one into its expected result.
  return json::Value::parse(R"({"id":"ser1","iCalUID":"weekly@x","summary":"Standup","description":"Daily talk",
    "start":{"dateTime":"2024-01-08T10:00:00+01:00","timeZone":"Europe/Berlin"},
    "end":{"dateTime":"2024-01-08T10:15:00+01:00","timeZone":"Europe/Berlin"},
    "recurrence":["RRULE:FREQ=WEEKLY;COUNT=10"],"colorId":"5",
    "reminders":{"useDefault":false,"overrides":[{"method":"popup","minutes":10}]},
    "conferenceData":{"conferenceId":"abc-defg"},
    "attachments":[{"fileUrl":"https://drive/agenda","title":"Agenda"}],
    "attendees":[{"email":"Bob@example.com","displayName":"Bob","responseStatus":"accepted","optional":true},
                 {"email":"cy@example.com","responseStatus":"declined"}]})");
}

// The change renames Bob, leaves out cy and adds dee. It has no description, colour or rule, and
// the tests rely on how each of these gaps is treated.
CalDavEvent change(const std::string& start, const std::string& end) {
  CalDavEvent e;
  e.uid = "weekly@x";
  e.calendar_id = "team";
  e.summary = "Standup (moved room)";
  e.start = start;
  e.end = end;
  e.attendees = {{.name = "Robert", .email = "bob@example.com"}, {.name = "", .email = "dee@example.com"}};
  return e;
}

TEST_F(GoogleCalendar, AChangeKeepsWhatTheProgramDoesNotModel) {
  peer->set_state({{"events", {{"team", json::Value::array({rich_series()})}}}});
  // Half past eight UTC is still 8 January, the series' first date, so the change is accepted
  // without a rule.
  const CalDavEvent first = change("20240108T083000Z", "20240108T084500Z");
  ASSERT_EQ(call("caldav_update_event",
                 {{"calendarId", "team"}, {"uid", "weekly@x"}, {"event", records::cal_dav_event_to_json(first)}}),
            "ok: null");
  // The stored event is read before the one write, because the PUT replaces it whole and has to
  // carry the parts that the change knows nothing about.
  EXPECT_EQ(methods(), (std::vector<std::string>{"GET", "GET", "PUT"}));
  json::Value stored = peer->state()["events"]["team"][0];
  json::Value expected = rich_series();
  expected["summary"] = "Standup (moved room)";
  // An empty description in the change clears the stored one. A missing rule or colour, in
  // contrast, leaves what is stored.
  expected.erase("description");
  // Only the instant is replaced; the timeZone beside it stays, and a repeating event needs it to
  // follow the zone's clock changes.
  expected["start"]["dateTime"] = "2024-01-08T08:30:00Z";
  expected["end"]["dateTime"] = "2024-01-08T08:45:00Z";
  // Attendees are matched by address without regard to case. Bob keeps his answer and his optional
  // mark but takes the new name and spelling, cy is gone, and dee comes without an answer.
  expected["attendees"] = json::Value::parse(
      R"([{"email":"bob@example.com","displayName":"Robert","responseStatus":"accepted","optional":true},
          {"email":"dee@example.com"}])");
  // Comparing the whole object also covers the reminders, the conference data, the attachments and
  // anything a change might add by mistake.
  EXPECT_EQ(stored, expected);
}

TEST_F(GoogleCalendar, ASeriesChangedThroughALaterInstanceIsRefusedUnlessItCarriesTheRule) {
  peer->set_state({{"events", {{"team", json::Value::array({rich_series()})}}}});
  // This is the second weekly instance, at the series' old time. Writing its date into the stored
  // event would shift the start of all ten.
  CalDavEvent later = change("20240115T090000Z", "20240115T091500Z");
  const json::Value args = {
      {"calendarId", "team"}, {"uid", "weekly@x"}, {"event", records::cal_dav_event_to_json(later)}};
  EXPECT_EQ(call("caldav_update_event", args),
            "err: update_event(google): weekly@x repeats from 20240108; a change dated 20240115 without the "
            "series' rule would move it");
  // The refusal comes after reading and before writing, so the stored series is unchanged for the
  // second half of the test.
  EXPECT_EQ(methods(), (std::vector<std::string>{"GET", "GET"}));

  // With the rule ("All events") the series keeps its first date and takes the new time.
  later.recurrence = "FREQ=WEEKLY;COUNT=10";
  // Time and length come from this instance, the date from the series: 10:00 to 10:30 UTC on 15
  // January is stored as 10:00 to 10:30 on 8 January.
  later.start = "20240115T100000Z";
  later.end = "20240115T103000Z";
  json::Value with_rule = args;
  with_rule["event"] = records::cal_dav_event_to_json(later);
  EXPECT_EQ(call("caldav_update_event", with_rule), "ok: null");
  json::Value stored = peer->state()["events"]["team"][0];
  EXPECT_EQ(stored["start"], json::Value::parse(R"({"dateTime":"2024-01-08T10:00:00Z","timeZone":"Europe/Berlin"})"));
  EXPECT_EQ(stored["end"], json::Value::parse(R"({"dateTime":"2024-01-08T10:30:00Z","timeZone":"Europe/Berlin"})"));
  // The event carries the bare rule, while the stored form is a list of lines with the RRULE:
  // prefix; the result has to be in the stored form again.
  EXPECT_EQ(stored["recurrence"], rich_series()["recurrence"]);
}

TEST_F(GoogleCalendar, UpdateAndDeleteFindTheEventByItsUid) {
  peer->set_state({{"events", {{"team", json::Value::array({rich_series()})}}}});
  const json::Value event = records::cal_dav_event_to_json(change("20240108T083000Z", "20240108T084500Z"));
  // A change to an unknown uid is an error and does not create the event.
  EXPECT_EQ(call("caldav_update_event", {{"calendarId", "team"}, {"uid", "nobody@x"}, {"event", event}}),
            "err: update_event(google): UID nobody@x not found in team");

  // The search succeeds and only the PUT fails, so the message shows the URL of the event itself,
  // built from its id ser1 and not from its uid.
  peer->set_state(
      {{"events", {{"team", json::Value::array({rich_series()})}}}, {"switches", {{"methodStatus", {{"PUT", 500}}}}}});
  EXPECT_EQ(
      call("caldav_update_event", {{"calendarId", "team"}, {"uid", "weekly@x"}, {"event", event}})
          .rfind("err: update_event(google) " + events_url("team") + "/ser1 \u2192 500 Internal Server Error: ", 0),
      0u);

  peer->set_state({{"events", {{"team", json::Value::array({rich_series()})}}}});
  // The requests of the updates above would otherwise be counted with those of the deletions.
  peer->clear_log();
  // Nothing to delete is a success, since the event is already absent. The search alone settles
  // that, and no DELETE is sent.
  EXPECT_EQ(call("caldav_delete_event", {{"calendarId", "team"}, {"uid", "nobody@x"}}), "ok: null");
  EXPECT_EQ(methods(), (std::vector<std::string>{"GET"}));
  EXPECT_EQ(call("caldav_delete_event", {{"calendarId", "team"}, {"uid", "weekly@x"}}), "ok: null");
  EXPECT_TRUE(peer->state()["events"]["team"].empty());

  struct Case {
    int status;
    bool ok;
  };
  // 404 and 410 mean that the event vanished between the search and the DELETE, which is the
  // result asked for; other failures such as 500 are reported. The event is put back in each round
  // because without it the search would end the command before the DELETE.
  for (const Case& c : std::vector<Case>{{404, true}, {410, true}, {500, false}}) {
    peer->set_state({{"events", {{"team", json::Value::array({rich_series()})}}},
                     {"switches", {{"methodStatus", {{"DELETE", c.status}}}}}});
    std::string answer = call("caldav_delete_event", {{"calendarId", "team"}, {"uid", "weekly@x"}});
    if (c.ok) {
      EXPECT_EQ(answer, "ok: null") << c.status;
    } else {
      EXPECT_EQ(answer.rfind("err: delete_event(google) " + events_url("team") + "/ser1 \u2192 500 ", 0), 0u) << answer;
    }
  }
}

TEST_F(GoogleCalendar, ATokenDueForRefreshIsRefreshedBeforeTheFirstRequest) {
  // The refreshed token is stored with the saved account: a data folder of our own.
  norva::testing::TempDir data;
  // This must be set before the command runs, as the refresh saves the account while the command
  // is still at work.
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  AccountConfig due = account("g-due");
  // An expiry of 1 is long past, so the token is due at once.
  due.oauth2_token_expires_at = 1;
  due.oauth2_refresh_token = "rt-0";
  due.oauth2_client_id = "client-1";
  due.oauth2_token_url = token_endpoint->url("/token/ok");
  add(due);
  // The token server is shared by the suite and SetUp does not clear its log, so only the increase
  // is compared.
  const size_t before = token_endpoint->requests().size();
  ok_json("caldav_get_calendars", {{"accountId", "g-due"}});
  EXPECT_EQ(token_endpoint->requests().size(), before + 1);
  // One request is enough to show that the old token was not tried first: the only call to the API
  // already carries the new one.
  ASSERT_EQ(peer->requests().size(), 1u);
  EXPECT_EQ(peer->requests()[0]["authorization"], "Bearer at-1");
  // The variable belongs to the process and names a folder that goes away with this test, so it
  // must not outlast it.
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace norva::dav
