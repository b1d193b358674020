// Changed events written over stored calendar objects: the forms that the
// Radicale tests do not reach.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dav/event_merge.hpp"

namespace norva::dav {
namespace {

using records::CalDavEvent;

// The merge takes the time as an argument, so a fixed one makes the expected DTSTAMP predictable.
constexpr int64_t kNow = 1704067200;  // 2024-01-01 00:00:00 UTC

// The wrapper's PRODID is not the one the event writer puts out, so finding it again in a merged
// result shows that the stored calendar's own header was kept. The events passed in must end with
// their own line break.
std::string object(const std::string& vevents) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + vevents + "END:VCALENDAR\r\n";
}

// The uid matches the stored objects below. Without a rule the change says nothing about
// repetition, which the merge treats differently from a change that carries one.
CalDavEvent change(std::string start, std::string end, std::optional<std::string> rule, bool all_day = false) {
  CalDavEvent e;
  e.uid = "m";
  e.start = std::move(start);
  e.end = std::move(end);
  e.recurrence = std::move(rule);
  e.all_day = all_day;
  return e;
}

TEST(EventMerge, FormsOfStoredObjects) {
  // The stored objects have no DTSTAMP; the merge writes one directly after the UID, ahead of the
  // start.
  const std::string stamp = "UID:m\r\nDTSTAMP:20240101T000000Z\r\n";
  struct Case {
    const char* name;
    std::string stored;
    CalDavEvent event;
    std::string want;
  };
  // With a rule, the stored first date stays and only the time of day and length come from the
  // change. The all-day change from 1 to 3 March is two days long, so the series from 1 January
  // ends on 3 January. The UTC change runs from 10:00 to 11:30 on 8 July and becomes 10:00 to
  // 11:30 on 8 January. Properties the change does not cover, such as X-A, keep their place. An
  // overriding instance is left untouched, and the master is appended after it.
  const Case cases[] = {
      {"an all-day series keeps its first date and the event's length",
       object("BEGIN:VEVENT\r\nUID:m\r\nDTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n"),
       change("20240301", "20240303", "FREQ=WEEKLY;COUNT=5", true),
       object(
           "BEGIN:VEVENT\r\n" + stamp +
           "DTSTART;VALUE=DATE:20240101\r\nDTEND;VALUE=DATE:20240103\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\nEND:VEVENT\r\n")},
      {"a series in UTC keeps its first date at the new time",
       object("BEGIN:VEVENT\r\nUID:m\r\nDTSTART:20240108T090000Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"),
       change("20240708T100000Z", "20240708T113000Z", "FREQ=DAILY"),
       object("BEGIN:VEVENT\r\n" + stamp +
              "DTSTART:20240108T100000Z\r\nDTEND:20240108T113000Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n")},
      {"a DTEND replaces a DURATION",
       object("BEGIN:VEVENT\r\nUID:m\r\nDTSTART:20240108T090000Z\r\nDURATION:PT1H\r\nX-A:1\r\nEND:VEVENT\r\n"),
       change("20240108T090000Z", "20240108T093000Z", std::nullopt),
       object("BEGIN:VEVENT\r\n" + stamp +
              "DTSTART:20240108T090000Z\r\nDTEND:20240108T093000Z\r\nX-A:1\r\nEND:VEVENT\r\n")},
      {"without an end the DURATION stays",
       object("BEGIN:VEVENT\r\nUID:m\r\nDTSTART:20240108T090000Z\r\nDURATION:PT1H\r\nEND:VEVENT\r\n"),
       change("20240109T090000Z", "", std::nullopt),
       object("BEGIN:VEVENT\r\n" + stamp + "DTSTART:20240109T090000Z\r\nDURATION:PT1H\r\nEND:VEVENT\r\n")},
      {"a zone the database does not know: as the event holds it",
       object("BEGIN:VEVENT\r\nUID:m\r\nDTSTART;TZID=W. Europe Standard Time:20240108T100000\r\nEND:VEVENT\r\n"),
       change("20240109T090000Z", "", std::nullopt),
       object("BEGIN:VEVENT\r\n" + stamp + "DTSTART:20240109T090000Z\r\nEND:VEVENT\r\n")},
      {"only an overriding instance: the master joins it",
       object("BEGIN:VEVENT\r\nUID:m\r\nRECURRENCE-ID:20240108T090000Z\r\nDTSTART:20240108T100000Z\r\nEND:VEVENT\r\n"),
       change("20240101T090000Z", "", std::nullopt),
       object("BEGIN:VEVENT\r\nUID:m\r\nRECURRENCE-ID:20240108T090000Z\r\nDTSTART:20240108T100000Z\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\n" +
              stamp + "DTSTART:20240101T090000Z\r\nEND:VEVENT\r\n")},
  };
  for (const Case& c : cases) {
    auto merged = merge_event_into(c.stored, c.event, kNow);
    // The assertion has to stop the test here, because the result is dereferenced on the next step
    // and holds no text after a failure.
    ASSERT_TRUE(merged.ok()) << c.name << ": " << merged.error();
    EXPECT_EQ(*merged, c.want) << c.name;
  }
}

TEST(EventMerge, AnAllDaySeriesRefusesAnotherDateWithoutItsRule) {
  const std::string stored =
      object("BEGIN:VEVENT\r\nUID:m\r\nDTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\n");
  // The date differs from the first one and no rule comes along, so the change may have been meant
  // for a single instance. It is refused with both dates in the message.
  auto moved = merge_event_into(stored, change("20240108", "20240109", std::nullopt, true), kNow);
  EXPECT_EQ(moved.ok() ? "" : moved.error(),
            "update_event: m repeats from 20240101; a change dated 20240108 without the series' rule would move it");
  // On the series' own first date there is no such doubt: the change goes through without a rule,
  // and the stored RRULE must still be there afterwards.
  auto same = merge_event_into(stored, change("20240101", "20240102", std::nullopt, true), kNow);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_NE(same->find("RRULE:FREQ=WEEKLY\r\n"), std::string::npos);
}

}  // namespace
}  // namespace norva::dav
