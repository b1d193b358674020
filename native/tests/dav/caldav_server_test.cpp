// Calendars and events of a CalDAV account on Radicale behind the recording
// proxy, and canned answers for what Radicale never sends.
#include <gtest/gtest.h>

#include <algorithm>

#include "dav/dav_trace.hpp"
#include "support/caldav_server.hpp"
#include "support/read_file.hpp"
#include "support/run.hpp"

namespace norva::dav {
namespace {

using imap::testing::run;
using records::CalDavEvent;
using testing::CalDavServer;

// Returns the first match, or null when the id is missing. The pointer leads into the list, so the
// list must outlive it and stay unchanged.
const CalendarInfo* by_id(const std::vector<CalendarInfo>& list, const std::string& id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const CalendarInfo& c) { return c.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// Compared with the recorded request byte for byte, so a change in line breaks, indentation or the
// order of the properties fails the test too.
constexpr const char* kListingBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<propfind xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" xmlns:I=\"http://apple.com/ns/ical/\">\n"
    "  <prop>\n"
    "    <resourcetype/>\n"
    "    <displayname/>\n"
    "    <I:calendar-color/>\n"
    "    <C:supported-calendar-component-set/>\n"
    "  </prop>\n"
    "</propfind>";

TEST_F(CalDavServer, CalendarsAreListedWithNamesColoursAndAbsoluteIds) {
  make_calendar("list-work", "Work", "#FF0000FF");
  make_calendar("list-home", "Home");
  testing::TempDir trace;
  // The directory is set before the listing runs, so that the log read at the end holds its
  // decisions.
  set_dav_trace_dir(trace.path());
  DavAdapter dav(account(), {});
  auto calendars = run(dav.get_calendars());
  ASSERT_TRUE(calendars.ok()) << calendars.error();
  // The server names calendars by path, while the id must be the full URL at the address the
  // account uses, here that of the proxy.
  const CalendarInfo* work = by_id(*calendars, proxy().url("/alice/list-work/"));
  ASSERT_TRUE(work);
  EXPECT_EQ(work->name, "Work");
  EXPECT_EQ(work->color, "#FF0000FF");
  EXPECT_TRUE(work->writable);
  const CalendarInfo* home = by_id(*calendars, proxy().url("/alice/list-home/"));
  ASSERT_TRUE(home);
  EXPECT_EQ(home->name, "Home");
  // A listing of depth 1 also returns the parent collection, which is no calendar and must not
  // appear.
  EXPECT_EQ(by_id(*calendars, proxy().url("/alice/")), nullptr);

  auto requests = proxy().requests();
  // The listing is the second of exactly two requests, so the checks below look at index 1.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["depth"], "1");
  EXPECT_EQ(requests[1]["body"], kListingBody);
  std::string log = norva::testing::read_file(trace.path() / kDavTraceFile);
  // The trace must give the reason for a rejected entry as well as the final URL of an accepted
  // one. The whole log is printed on failure.
  EXPECT_NE(log.find("  response[0] href=/alice/ resourcetype="), std::string::npos) << log;
  EXPECT_NE(log.find("    \u2192 skipped: no 'calendar' in resourcetype\n"), std::string::npos) << log;
  EXPECT_NE(log.find("    \u2192 ACCEPTED as calendar: " + proxy().url("/alice/list-work/")), std::string::npos);
}

// Builds one response element with a single propstat. The href and the properties go in unescaped,
// so that a case can add blanks or prefixes of its own.
std::string response(const std::string& href, const std::string& resourcetype, const std::string& props,
                     const std::string& status = "HTTP/1.1 200 OK") {
  return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype>" + resourcetype +
         "</d:resourcetype>" + props + "</d:prop><d:status>" + status + "</d:status></d:propstat></d:response>";
}

TEST_F(CalDavServer, CannedListingsCoverWhatRadicaleNeverSends) {
  const std::string cal = "<d:collection/><cal:calendar/>";
  struct Case {
    // The response elements of one answer and the calendars expected from them, in order. An empty
    // list means that the listing succeeds without finding any.
    const char* name;
    std::string responses;
    std::vector<CalendarInfo> want;
  };
  // Elements are found by local name whatever their prefix, yet the name must match whole:
  // calendar-proxy-read does not make a calendar. A blank display name falls back to the trimmed
  // href, and a blank colour becomes nullopt. An href that is already absolute stays as it is,
  // even on another host. A 404 propstat or a missing href drops the entry but not the answer.
  std::vector<Case> cases = {
      {"no display name: the trimmed href",
       response(" /alice/a/ ", cal, "<d:displayname> </d:displayname>"),
       {{proxy().url("/alice/a/"), "/alice/a/", std::nullopt, true}}},
      {"another prefix",
       response("/alice/b/", "<D:collection/><CAL:calendar/>", "<D:displayname>B</D:displayname>"),
       {{proxy().url("/alice/b/"), "B", std::nullopt, true}}},
      {"calendar only in another element's name",
       response("/alice/c/", "<d:collection/><x:calendar-proxy-read/>", ""),
       {}},
      {"404 only", response("/alice/d/", cal, "", "HTTP/1.1 404 Not Found"), {}},
      {"absolute href",
       response("https://other.example/cal/e/", cal, "<d:displayname>E</d:displayname>"),
       {{"https://other.example/cal/e/", "E", std::nullopt, true}}},
      {"colour of blanks",
       response("/alice/f/", cal, "<x:calendar-color>  </x:calendar-color>"),
       {{proxy().url("/alice/f/"), "/alice/f/", std::nullopt, true}}},
      {"no href", "<d:response><d:propstat/></d:response>", {}},
      {"empty multistatus", "", {}},
  };
  for (const Case& c : cases) {
    // The answer is scripted before the adapter asks for it, and each case gets a new adapter, so
    // nothing found in one case carries over to the next.
    script_listing("<d:multistatus xmlns:d=\"DAV:\">" + c.responses + "</d:multistatus>");
    DavAdapter dav(account(), {});
    auto calendars = run(dav.get_calendars());
    ASSERT_TRUE(calendars.ok()) << c.name << ": " << calendars.error();
    // Stops the test on a wrong count, since the loop below indexes the result by the expected
    // length.
    ASSERT_EQ(calendars->size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ((*calendars)[i].id, c.want[i].id) << c.name;
      EXPECT_EQ((*calendars)[i].name, c.want[i].name) << c.name;
      EXPECT_EQ((*calendars)[i].color, c.want[i].color) << c.name;
      EXPECT_TRUE((*calendars)[i].writable) << c.name;
    }
  }
}

// The range appears twice on purpose: the filter chooses which events are returned, and expand
// asks the server to break series up into instances within the same range. Both bounds are the
// plain dates passed in by the test, turned into midnight UTC.
constexpr const char* kJanuaryQuery = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<C:calendar-query xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">\n"
                                      "  <prop>\n"
                                      "    <getetag/>\n"
                                      "    <C:calendar-data>\n"
                                      "      <C:expand start=\"20240115T000000Z\" end=\"20240201T000000Z\"/>\n"
                                      "    </C:calendar-data>\n"
                                      "  </prop>\n"
                                      "  <C:filter>\n"
                                      "    <C:comp-filter name=\"VCALENDAR\">\n"
                                      "      <C:comp-filter name=\"VEVENT\">\n"
                                      "        <C:time-range start=\"20240115T000000Z\" end=\"20240201T000000Z\"/>\n"
                                      "      </C:comp-filter>\n"
                                      "    </C:comp-filter>\n"
                                      "  </C:filter>\n"
                                      "</C:calendar-query>";

// Finds the first event with the UID, or null. Instances of a series share one UID, so this suits
// single events only; the weekly series below is collected with a loop.
const CalDavEvent* by_uid(const std::vector<CalDavEvent>& events, const std::string& uid) {
  auto it = std::find_if(events.begin(), events.end(), [&](const CalDavEvent& e) { return e.uid == uid; });
  return it == events.end() ? nullptr : &*it;
}

TEST_F(CalDavServer, EventsOfJanuaryWithZonesAttendeesAndAttachments) {
  const std::string cal = make_calendar("january", "January");
  // The summary is folded in the middle of a word and has an escaped comma and newline. The event
  // has no DESCRIPTION of its own, only the one in its alarm.
  put_event(cal, "timed.ics",
            "BEGIN:VEVENT\r\nUID:timed\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240116T090000Z\r\n"
            "DTEND:20240116T100000Z\r\nSUMMARY:Plan\\, then\\nact with a summary long enough to be fol\r\n ded\r\n"
            "ORGANIZER;CN=Boss:mailto:boss@example.org\r\n"
            "ATTENDEE;CN=\"Doe, Jane\";ROLE=REQ-PARTICIPANT:MAILTO:jane@example.org\r\n"
            "ATTACH;FMTTYPE=image/png;ENCODING=BASE64;VALUE=BINARY:iVBORw0K\r\n"
            "ATTACH;FILENAME=report.pdf:https://files.example.org/files/x\r\n"
            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nDESCRIPTION:alarm\r\nEND:VALARM\r\nEND:VEVENT\r\n");
  put_event(cal, "allday.ics",
            "BEGIN:VEVENT\r\nUID:allday\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20240120\r\n"
            "DTEND;VALUE=DATE:20240121\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n");
  // 10:00 in Berlin in January is one hour ahead of UTC, so 09:00Z is expected below.
  put_event(cal, "berlin.ics",
            "BEGIN:VEVENT\r\nUID:berlin\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20240117T100000\r\n"
            "DTEND;TZID=Europe/Berlin:20240117T110000\r\nSUMMARY:Zoned\r\nEND:VEVENT\r\n");
  // The master and its override are stored in one object under one UID. The override moves January
  // 15 from 08:00 to 12:00, and the EXDATE removes January 22.
  put_event(cal, "weekly.ics",
            "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240101T080000Z\r\n"
            "DTEND:20240101T083000Z\r\nRRULE:FREQ=WEEKLY\r\nEXDATE:20240122T080000Z\r\nSUMMARY:Standup\r\n"
            "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20240101T000000Z\r\n"
            "RECURRENCE-ID:20240115T080000Z\r\nDTSTART:20240115T120000Z\r\nDTEND:20240115T123000Z\r\n"
            "SUMMARY:Standup moved\r\nEND:VEVENT\r\n");
  DavAdapter dav(account(), {});
  auto events = run(dav.get_events(proxy().url(cal), "2024-01-15", "2024-02-01"));
  ASSERT_TRUE(events.ok()) << events.error();
  // The last request is taken because others may come before the query.
  auto report = proxy().requests().back();
  EXPECT_EQ(report["method"], "REPORT");
  EXPECT_EQ(report["depth"], "1");
  EXPECT_EQ(report["body"], kJanuaryQuery);

  const CalDavEvent* timed = by_uid(*events, "timed");
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->calendar_id, proxy().url(cal));
  EXPECT_EQ(timed->summary, "Plan, then\nact with a summary long enough to be folded");
  // Empty, and not "alarm": the description inside the VALARM belongs to the alarm.
  EXPECT_EQ(timed->description, "");
  EXPECT_EQ(timed->start, "20240116T090000Z");
  EXPECT_EQ(timed->attendees.at(0).name, "Doe, Jane");
  EXPECT_EQ(timed->attendees.at(0).email, "jane@example.org");
  EXPECT_EQ(timed->organizer->email, "boss@example.org");
  // The size is checked first because the lines after it use fixed indexes.
  ASSERT_EQ(timed->attachments.size(), 2u);
  EXPECT_EQ(timed->attachments[0].filename, "attachment-1.bin");
  // Eight base64 characters without padding decode to six bytes.
  EXPECT_EQ(timed->attachments[0].size, 6u);
  EXPECT_EQ(timed->attachments[1].filename, "report.pdf");
  EXPECT_EQ(timed->color, std::nullopt);
  // Searching backwards from position 0 can match only at the very beginning, so this is a test
  // for a prefix.
  EXPECT_EQ(timed->ical_raw.rfind("BEGIN:VEVENT\nUID:timed\n", 0), 0u);
  EXPECT_EQ(timed->ical_raw.find('\r'), std::string::npos);

  const CalDavEvent* allday = by_uid(*events, "allday");
  ASSERT_TRUE(allday);
  EXPECT_TRUE(allday->all_day);
  EXPECT_EQ(allday->start, "20240120");
  // The end of an all-day event is the day after its last day, so a holiday on the 20th ends on
  // the 21st.
  EXPECT_EQ(allday->end, "20240121");

  const CalDavEvent* berlin = by_uid(*events, "berlin");
  ASSERT_TRUE(berlin);
  EXPECT_EQ(berlin->start, "20240117T090000Z");
  EXPECT_EQ(berlin->end, "20240117T100000Z");
  // Start and end are converted to UTC, but the raw text keeps the local time and its zone.
  EXPECT_NE(berlin->ical_raw.find("DTSTART;TZID=Europe/Berlin:20240117T100000"), std::string::npos);

  std::vector<std::string> standups;
  for (const auto& e : *events) {
    if (e.uid == "weekly") standups.push_back(e.start + " " + e.summary);
  }
  // The order of the instances is not part of this check. The fixed-width UTC text in front makes
  // sorting by string the same as sorting by time.
  std::sort(standups.begin(), standups.end());
  // The Mondays from January 1 are the 1st, 8th, 15th, 22nd and 29th. The first two lie before the
  // range, the 15th appears only in its moved form, the 22nd is excluded, and the next one,
  // February 5, comes after the range.
  EXPECT_EQ(standups, (std::vector<std::string>{"20240115T120000Z Standup moved", "20240129T080000Z Standup"}));
}

TEST_F(CalDavServer, AWeeklyBerlinSeriesStaysAtTenAcrossTheChange) {
  const std::string cal = make_calendar("dst", "DST");
  put_event(cal, "series.ics",
            "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20240307T100000\r\n"
            "DTEND;TZID=Europe/Berlin:20240307T110000\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\nEND:VEVENT\r\n");
  DavAdapter dav(account(), {});
  // The bounds are given in the compact UTC form here, which is accepted just like the dashed
  // dates above. All six occurrences fall inside them.
  auto events = run(dav.get_events(proxy().url(cal), "20240301T000000Z", "20240501T000000Z"));
  ASSERT_TRUE(events.ok()) << events.error();
  std::vector<std::string> starts;
  for (const auto& e : *events) starts.push_back(e.start);
  // Clocks change on March 31, so four starts are at 09:00Z and the last two at 08:00Z, all of
  // them 10:00 in Berlin. Repeating the UTC time of the first start would put the April ones an
  // hour late.
  EXPECT_EQ(starts, (std::vector<std::string>{"20240307T090000Z", "20240314T090000Z", "20240321T090000Z",
                                              "20240328T090000Z", "20240404T080000Z", "20240411T080000Z"}));
}

TEST_F(CalDavServer, CalendarIdsOffTheAccountsServerAreRefused) {
  DavAdapter dav(account(), {});
  // This points straight at Radicale instead of the proxy that the account uses. The other port is
  // enough to make it a different server, although a real one answers there.
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(peers->radicale.port()) + "/alice/x/";
  auto refused = run(dav.get_events(elsewhere, "2024-01-01", "2024-02-01"));
  // The refusal names the calendar id in full, so the caller can see which one was meant.
  EXPECT_EQ(refused.error(), "refused: " + elsewhere + " is not on the account's server");
  // Only the method matters here: the event query is a REPORT, and none may have been sent for the
  // refused id. Requests of other kinds do not fail the test.
  for (const auto& r : proxy().requests()) EXPECT_NE(r["method"], "REPORT");
}

}  // namespace
}  // namespace norva::dav
