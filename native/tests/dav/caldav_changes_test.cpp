// Events created, changed and deleted on Radicale behind the recording
// proxy, with canned answers for what Radicale never sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <tuple>
#include <vector>

#include "support/caldav_server.hpp"
#include "support/run.hpp"

namespace norva::dav {
namespace {

using imap::testing::run;
using records::CalDavEvent;
using testing::CalDavServer;
using testing::dav_get;

// The exact body expected for a lookup by UID. It asks for the etag and data of each object with a
// VEVENT and has no filter on the UID itself, so the adapter has to compare the UIDs in the
// answer.
constexpr const char* kUidQuery =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<C:calendar-query xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">\n"
    "  <prop><getetag/><C:calendar-data/></prop>\n"
    "  <C:filter><C:comp-filter name=\"VCALENDAR\"><C:comp-filter name=\"VEVENT\"/></C:comp-filter></C:filter>\n"
    "</C:calendar-query>";

// Berlin is one hour ahead of UTC in winter and two in summer. The tests rely on both: 10:00 local
// on 8 January is 09:00Z, while 11:00 local on 8 July is also 09:00Z.
constexpr const char* kBerlin =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// The adapter under test talks to the proxy, whose log shows what was sent, while the outcome is
// read from Radicale directly. Both views are needed, as a request can look right and still be
// stored differently.
class CalDavChanges : public CalDavServer {
 protected:
  // Reads past the proxy, so the check adds nothing to the request log. A resource that is not
  // there gives an empty string.
  static std::string stored(const std::string& path) { return dav_get(peers->radicale.port(), path).value_or(""); }

  // Keeps the order of the log, so back() is the latest request of that method. The log grows
  // until clear_log, which is why tests that count requests or use at(0) clear it first.
  static std::vector<json::Value> requests_of(const std::string& method) {
    std::vector<json::Value> out;
    for (auto& r : proxy().requests())
      if (r["method"] == method) out.push_back(r);
    return out;
  }

  // A canned answer to one method on one path.
  static json::Value canned(const std::string& method, const std::string& path, int status, const std::string& body) {
    return {{"method", method}, {"path", path}, {"action", "canned"}, {"status", status}, {"body", body}};
  }

  // A calendar-query answer holding one object at `href`.
  static std::string uid_answer(const std::string& href, const std::string& props, const std::string& object) {
    // `props` is raw XML, so a case can give the etag in any spelling or leave it out. `object` is
    // not escaped either and must hold no `<` or `&`.
    return "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:response><d:href>" + href +
           "</d:href><d:propstat><d:prop>" + props + "<c:calendar-data>" + object +
           "</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
           "</d:multistatus>";
  }

  // The value is 2024-01-01 00:00:00 UTC in seconds since 1970, which makes the DTSTAMP of a
  // written event predictable: 20240101T000000Z.
  static DavOptions fixed_clock() {
    DavOptions options;
    options.now = [] { return int64_t{1704067200}; };
    return options;
  }
};

// An empty `uid` lets create_event pick one; an empty `end` stands for an event without an end.
CalDavEvent timed(std::string uid, std::string start, std::string end) {
  CalDavEvent e;
  e.uid = std::move(uid);
  e.summary = "Meeting";
  e.start = std::move(start);
  e.end = std::move(end);
  return e;
}

TEST_F(CalDavChanges, CreateStoresTheEventUnderItsUid) {
  const std::string cal = make_calendar("create", "Create");
  DavAdapter dav(account(), {});
  // The collection is given without and with its final slash, and both must lead to the same PUT
  // address below it.
  for (const std::string& id : {proxy().url("/alice/create"), proxy().url("/alice/create/")}) {
    auto uid = run(dav.create_event(id, timed("", "20240115T090000Z", "20240115T100000Z")));
    ASSERT_TRUE(uid.ok()) << uid.error();
    // The pattern pins the form of a random UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(*uid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << *uid;
    auto put = requests_of("PUT").back();
    EXPECT_EQ(put["url"], cal + *uid + ".ics");
    // With this header the server refuses the PUT if the resource exists, so a create cannot
    // overwrite another event. The repeated `fixed` below depends on it.
    EXPECT_EQ(put["if_none_match"], "*");
    EXPECT_NE(stored(cal + *uid + ".ics").find("\r\nUID:" + *uid + "\r\n"), std::string::npos);
  }

  // The UID names the resource, encoded so that it stays in the collection.
  auto odd = run(dav.create_event(proxy().url(cal), timed("../a b?c#d", "20240115T090000Z", "")));
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(*odd, "../a b?c#d");
  // The slash becomes %2F, the space %20, the question mark %3F and the hash %23, while the dots
  // stay. With no real slash left, the two dots are just part of a file name.
  EXPECT_EQ(requests_of("PUT").back()["url"], cal + "..%2Fa%20b%3Fc%23d.ics");
  EXPECT_NE(stored(cal + "..%2Fa%20b%3Fc%23d.ics").find("\r\nUID:../a b?c#d\r\n"), std::string::npos);

  const std::string url = proxy().url(cal + "fixed.ics");
  ASSERT_TRUE(run(dav.create_event(proxy().url(cal), timed("fixed", "20240115T090000Z", ""))).ok());
  auto again = run(dav.create_event(proxy().url(cal), timed("fixed", "20240116T090000Z", "")));
  ASSERT_FALSE(again.ok());
  // Compares only the start of the error, since what follows the colon is the server's own text.
  EXPECT_EQ(again.error().rfind("create_event PUT " + url + " \u2192 412 Precondition Failed: ", 0), 0u)
      << again.error();
  EXPECT_NE(stored(cal + "fixed.ics").find("DTSTART:20240115T090000Z"), std::string::npos);
}

TEST_F(CalDavChanges, UpdateAndDeleteFindTheResourceByUid) {
  const std::string cal = make_calendar("change", "Change");
  // The file name differs from the UID on purpose: an address built from the UID would miss this
  // resource, so the update has to look it up.
  put_event(cal, "stored-elsewhere.ics",
            "BEGIN:VEVENT\r\nUID:named\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240115T090000Z\r\n"
            "SUMMARY:Before\r\nEND:VEVENT\r\n");
  DavAdapter dav(account(), fixed_clock());
  // The uid inside the event plays no part in the update. The one passed as an argument selects
  // the event, and the read below still finds `named`.
  CalDavEvent change = timed("ignored", "20240115T090000Z", "20240115T103000Z");
  change.summary = "After";
  ASSERT_TRUE(run(dav.update_event(proxy().url(cal), "named", change)).ok());

  auto reports = requests_of("REPORT");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["url"], cal);
  EXPECT_EQ(reports[0]["depth"], "1");
  EXPECT_EQ(reports[0]["body"], kUidQuery);
  auto put = requests_of("PUT").back();
  EXPECT_EQ(put["url"], cal + "stored-elsewhere.ics");
  // The etag is Radicale's own, so only its form can be checked: a non-empty value in double
  // quotes.
  EXPECT_TRUE(std::regex_match(put["if_match"].get<std::string>(), std::regex("\"[^\"]+\"")))
      << put["if_match"].get<std::string>();

  auto events = run(dav.get_events(proxy().url(cal), "20240101T000000Z", "20240201T000000Z"));
  ASSERT_TRUE(events.ok()) << events.error();
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].uid, "named");
  EXPECT_EQ((*events)[0].summary, "After");
  EXPECT_EQ((*events)[0].end, "20240115T103000Z");

  // An unknown UID fails at the lookup for both operations, and the error repeats the calendar
  // address as the caller gave it.
  auto missing = run(dav.update_event(proxy().url(cal), "nobody", change));
  EXPECT_EQ(missing.error(), "update_event: UID nobody not found in " + proxy().url(cal));
  auto missing_delete = run(dav.delete_event(proxy().url(cal), "nobody"));
  EXPECT_EQ(missing_delete.error(), "delete_event: UID nobody not found in " + proxy().url(cal));

  proxy().clear_log();
  ASSERT_TRUE(run(dav.delete_event(proxy().url(cal), "named")).ok());
  auto deletes = requests_of("DELETE");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0]["url"], cal + "stored-elsewhere.ics");
  EXPECT_FALSE(deletes[0]["if_match"].is_null());
  // Uses dav_get itself, because stored would turn a missing resource into an empty string and
  // hide the difference.
  EXPECT_EQ(dav_get(peers->radicale.port(), cal + "stored-elsewhere.ics"), std::nullopt);
}

TEST_F(CalDavChanges, CannedAnswersForEtagsUidLinesAndErrors) {
  const std::string cal = make_calendar("canned", "Canned");
  // Lines end in a bare LF and the UID carries a parameter, so the reader must accept both and
  // take the value after the colon, here `abc`. Radicale's own calendar stays empty, so the event
  // comes from the canned REPORT answer alone.
  const std::string object = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID;X-PARAM=1:abc\nDTSTART:20240115T090000Z\nEND:VEVENT\n"
                             "END:VCALENDAR\n";
  const std::string href = cal + "x.ics";
  const std::string url = proxy().url(href);
  DavAdapter dav(account(), {});
  CalDavEvent change = timed("abc", "20240115T090000Z", "");

  // Pairs the etag as the server spells it with the If-Match value that must go out, null meaning
  // no such header.
  struct Etag {
    std::string prop;
    json::Value if_match;
  };
  // A quoted etag passes unchanged. Blanks and single quotes around v2 are dropped and double
  // quotes put in their place, and a bare v3 gets quotes as well. Without an etag the change is
  // sent unconditionally.
  const Etag etags[] = {{"<d:getetag>\"v1\"</d:getetag>", "\"v1\""},
                        {"<d:getetag> 'v2' </d:getetag>", "\"v2\""},
                        {"<d:getetag>v3</d:getetag>", "\"v3\""},
                        {"", json::Value()}};
  for (const Etag& e : etags) {
    proxy().script(json::Value::array({canned("REPORT", cal, 207, uid_answer(href, e.prop, object)),
                                       canned("PUT", href, 204, ""), canned("DELETE", href, 204, "")}));
    proxy().clear_log();
    ASSERT_TRUE(run(dav.update_event(proxy().url(cal), "abc", change)).ok()) << e.prop;
    ASSERT_TRUE(run(dav.delete_event(proxy().url(cal), "abc")).ok()) << e.prop;
    EXPECT_EQ(requests_of("PUT").at(0)["if_match"], e.if_match) << e.prop;
    EXPECT_EQ(requests_of("DELETE").at(0)["if_match"], e.if_match) << e.prop;
  }

  // A lower-case uid line holds no UID.
  std::string lower = object;
  // The 13 characters are `UID;X-PARAM=1`, so the line becomes `uid:abc`.
  lower.replace(lower.find("UID;X-PARAM=1"), 13, "uid");
  proxy().script(json::Value::array({canned("REPORT", cal, 207, uid_answer(href, "", lower))}));
  EXPECT_EQ(run(dav.update_event(proxy().url(cal), "abc", change)).error(),
            "update_event: UID abc not found in " + proxy().url(cal));

  // Longer than the 200 characters an error quotes, so the expected text ends in an ellipsis.
  const std::string page(300, 'e');
  struct Failure {
    const char* method;
    int status;
    std::string body;
    std::string text;  // empty: success
  };
  // A DELETE answered with 404 counts as done, since the resource is gone either way, but 410 is
  // passed on as an error. For PUT both statuses tried here are errors that quote the answer's
  // body.
  const Failure failures[] = {
      {"PUT", 412, "stale", "update_event PUT " + url + " \u2192 412 Precondition Failed: stale"},
      {"PUT", 500, page,
       "update_event PUT " + url + " \u2192 500 Internal Server Error: " + page.substr(0, 200) + "\u2026"},
      {"DELETE", 404, "gone", ""},
      {"DELETE", 410, "gone", "delete_event DELETE " + url + " \u2192 410 Gone: gone"},
  };
  for (const Failure& f : failures) {
    proxy().script(json::Value::array(
        {canned("REPORT", cal, 207, uid_answer(href, "", object)), canned(f.method, href, f.status, f.body)}));
    Status done = std::string(f.method) == "PUT" ? run(dav.update_event(proxy().url(cal), "abc", change))
                                                 : run(dav.delete_event(proxy().url(cal), "abc"));
    if (f.text.empty()) {
      EXPECT_TRUE(done.ok()) << f.method << " " << f.status << ": " << done.error();
    } else {
      EXPECT_EQ(done.ok() ? "" : done.error(), f.text) << f.method << " " << f.status;
    }
  }
}

TEST_F(CalDavChanges, AChangeKeepsWhatTheEventDoesNotModel) {
  const std::string cal = make_calendar("merge", "Merge");
  // One resource holds the series and a moved occurrence under the same UID. The update must pick
  // the VEVENT without a RECURRENCE-ID and leave the other as it is.
  put_event(cal, "rich.ics",
            std::string(kBerlin) +
                "BEGIN:VEVENT\r\nUID:rich\r\nDTSTAMP:20240101T000000Z\r\n"
                "DTSTART;TZID=Europe/Berlin:20240108T100000\r\nDTEND;TZID=Europe/Berlin:20240108T110000\r\n"
                "RRULE:FREQ=WEEKLY;COUNT=10\r\nEXDATE;TZID=Europe/Berlin:20240115T100000\r\n"
                "SUMMARY:Old\r\nX-NORVA-TEST:kept\r\nCATEGORIES:Work,Team\r\n"
                "ATTENDEE;CN=Jane;PARTSTAT=ACCEPTED;ROLE=CHAIR:mailto:jane@example.org\r\n"
                "ATTENDEE;CN=Gone:mailto:gone@example.org\r\n"
                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:soon\r\nEND:VALARM\r\n"
                "END:VEVENT\r\n"
                "BEGIN:VEVENT\r\nUID:rich\r\nDTSTAMP:20240101T000000Z\r\n"
                "RECURRENCE-ID;TZID=Europe/Berlin:20240122T100000\r\n"
                "DTSTART;TZID=Europe/Berlin:20240122T140000\r\nDTEND;TZID=Europe/Berlin:20240122T150000\r\n"
                "SUMMARY:Moved\r\nEND:VEVENT\r\n");
  DavAdapter dav(account(), fixed_clock());
  // In Berlin these times are 10:00 to 11:00, the same as stored, so DTSTART and DTEND must come
  // out unchanged with their TZID and not as UTC.
  CalDavEvent change = timed("rich", "20240108T090000Z", "20240108T100000Z");
  change.summary = "New";
  change.recurrence = "FREQ=WEEKLY;COUNT=10";
  // Jane is matched by address without regard to letter case. She keeps PARTSTAT and ROLE but
  // takes the new name and spelling. The stored attendee missing from this list is dropped, and
  // the new one without a name gets no CN.
  change.attendees = {{.name = "Jane D", .email = "JANE@example.org"}, {.name = "", .email = "new@example.org"}};
  ASSERT_TRUE(run(dav.update_event(proxy().url(cal), "rich", change)).ok());

  std::string put = requests_of("PUT").back()["body"].get<std::string>();
  // One long search string, so it also fixes the order: the modelled properties stand together
  // right after UID and DTSTAMP.
  size_t master = put.find("BEGIN:VEVENT\r\nUID:rich\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:New\r\n"
                           "DTSTART;TZID=Europe/Berlin:20240108T100000\r\nDTEND;TZID=Europe/Berlin:20240108T110000\r\n"
                           "RRULE:FREQ=WEEKLY;COUNT=10\r\n"
                           "ATTENDEE;CN=Jane D;PARTSTAT=ACCEPTED;ROLE=CHAIR:mailto:JANE@example.org\r\n"
                           "ATTENDEE:mailto:new@example.org\r\n");
  EXPECT_NE(master, std::string::npos) << put;
  EXPECT_EQ(put.find("Gone"), std::string::npos);
  EXPECT_EQ(put.find("SUMMARY:Old"), std::string::npos);
  std::string now = stored(cal + "rich.ics");
  // Looks for each piece separately in what Radicale stored, so the order in which they stand does
  // not matter.
  for (const char* kept :
       {"BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "EXDATE;TZID=Europe/Berlin:20240115T100000", "X-NORVA-TEST:kept",
        "CATEGORIES:Work,Team", "PARTSTAT=ACCEPTED", "BEGIN:VALARM", "TRIGGER:-PT15M",
        "RECURRENCE-ID;TZID=Europe/Berlin:20240122T100000", "SUMMARY:Moved", "SUMMARY:New"}) {
    EXPECT_NE(now.find(kept), std::string::npos) << kept << " in\n" << now;
  }
}

TEST_F(CalDavChanges, ASeriesKeepsItsFirstDate) {
  const std::string cal = make_calendar("series", "Series");
  put_event(cal, "weekly.ics",
            std::string(kBerlin) +
                "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20240101T000000Z\r\n"
                "DTSTART;TZID=Europe/Berlin:20240108T100000\r\nDTEND;TZID=Europe/Berlin:20240108T110000\r\n"
                "RRULE:FREQ=WEEKLY;COUNT=40\r\nSUMMARY:Weekly\r\nEND:VEVENT\r\n");
  DavAdapter dav(account(), fixed_clock());

  // Opened on a July occurrence, moved to 11:00 local (09:00 UTC in summer).
  CalDavEvent july = timed("weekly", "20240708T090000Z", "20240708T100000Z");
  // With the rule present, the change is taken as one to the whole series. 8 July is 26 weeks
  // after 8 January, so it is the 27th of the 40 occurrences.
  july.recurrence = "FREQ=WEEKLY;COUNT=40";
  ASSERT_TRUE(run(dav.update_event(proxy().url(cal), "weekly", july)).ok());
  std::string put = requests_of("PUT").back()["body"].get<std::string>();
  // The date stays 8 January and just the time of day moves, from 10:00 to 11:00 local, with the
  // end following to 12:00.
  EXPECT_NE(put.find("DTSTART;TZID=Europe/Berlin:20240108T110000\r\nDTEND;TZID=Europe/Berlin:20240108T120000\r\n"
                     "RRULE:FREQ=WEEKLY;COUNT=40\r\n"),
            std::string::npos)
      << put;
  // 11:00 local is 10:00Z in January and 09:00Z in July. Seeing both shows that the series was
  // moved in local time and not by a fixed UTC offset.
  for (const auto& [from, to, want] : {std::tuple{"20240101T000000Z", "20240116T000000Z",
                                                  std::vector<std::string>{"20240108T100000Z", "20240115T100000Z"}},
                                       std::tuple{"20240701T000000Z", "20240710T000000Z",
                                                  std::vector<std::string>{"20240701T090000Z", "20240708T090000Z"}}}) {
    auto events = run(dav.get_events(proxy().url(cal), from, to));
    ASSERT_TRUE(events.ok()) << events.error();
    std::vector<std::string> starts;
    for (const auto& e : *events) starts.push_back(e.start);
    // Sorted because the order of the events in the answer is not part of what is tested.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, want) << from;
  }

  // Without its rule, a later occurrence's start cannot be told from a move.
  const std::string before = stored(cal + "weekly.ics");
  proxy().clear_log();
  // 15 July is an occurrence too, but this event has no recurrence, so the call must be refused
  // before a PUT is sent.
  CalDavEvent lone = timed("weekly", "20240715T090000Z", "20240715T100000Z");
  auto refused = run(dav.update_event(proxy().url(cal), "weekly", lone));
  EXPECT_EQ(
      refused.ok() ? "" : refused.error(),
      "update_event: weekly repeats from 20240108; a change dated 20240715 without the series' rule would move it");
  EXPECT_TRUE(requests_of("PUT").empty());
  EXPECT_EQ(stored(cal + "weekly.ics"), before);

  // On its first date the stored rule stays.
  CalDavEvent first = timed("weekly", "20240108T100000Z", "20240108T110000Z");
  first.summary = "Renamed";
  ASSERT_TRUE(run(dav.update_event(proxy().url(cal), "weekly", first)).ok());
  put = requests_of("PUT").back()["body"].get<std::string>();
  EXPECT_NE(put.find("DTSTART;TZID=Europe/Berlin:20240108T110000\r\nDTEND;TZID=Europe/Berlin:20240108T120000\r\n"
                     "RRULE:FREQ=WEEKLY;COUNT=40\r\n"),
            std::string::npos)
      << put;
}

}  // namespace
}  // namespace norva::dav
