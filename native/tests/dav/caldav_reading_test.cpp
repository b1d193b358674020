// Reading CalDAV events without a server: time bounds and zones, calendar
// objects of canned answers, and the recurrence expansion as tables, with
// python3-dateutil's rrule as the oracle where the two rule sets agree.
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <sstream>

#include "dav/event_reader.hpp"
#include "dav/ical_time.hpp"
#include "dav/recurrence.hpp"

namespace norva::dav {
namespace {

using records::CalDavEvent;

// The optional is dereferenced unchecked, so the text must be a date that parse_ical_date accepts.
// Refused dates are tested through parse_ical_date itself.
IcalDay day(const char* text) { return *parse_ical_date(text); }

TEST(IcalTime, BoundsDatesAndZones) {
  // Punctuation and the fraction of a second are dropped, a bare date becomes midnight, and text
  // without digits is filled up with zeros instead of being reported as an error.
  EXPECT_EQ(to_ical_utc("2024-01-15T10:00:00.000Z"), "20240115T100000Z");
  EXPECT_EQ(to_ical_utc("20240115T100000Z"), "20240115T100000Z");
  EXPECT_EQ(to_ical_utc("2024-01-15"), "20240115T000000Z");
  EXPECT_EQ(to_ical_utc("no digits"), "00000000T000000Z");

  // Leading blanks are skipped and whatever follows the eighth digit is ignored, so a date with a
  // time parses as its date.
  EXPECT_EQ(parse_ical_date(" 20240229T1000"), day("20240229"));
  // 2023 has no February 29, so eight digits alone are not enough; the day must exist in that
  // month.
  EXPECT_EQ(parse_ical_date("20230229"), std::nullopt);
  EXPECT_EQ(parse_ical_date("2024011"), std::nullopt);
  EXPECT_EQ(format_ical_date(day("00010101")), "00010101");
  // Monday is 0. The random rules further down rely on this when they index kDays with the
  // weekday.
  EXPECT_EQ(ical_weekday(day("20240115")), 0);  // a Monday
  // A day the target month lacks is pulled back to its last day: January 31 plus one month is
  // February 29 in 2024. A result past year 9999 no longer fits four digits and gives nullopt.
  EXPECT_EQ(add_months(day("20240131"), 1), day("20240229"));
  EXPECT_EQ(add_months(day("99991231"), 1), std::nullopt);

  // One local time in a named zone and the UTC text expected for it; nullopt means that the
  // conversion must be refused.
  struct Zone {
    const char* tzid;
    const char* local;
    std::optional<std::string> utc;
  };
  // On 2024-03-31 Berlin skips 02:30, and the winter offset of one hour gives 01:30Z. On
  // 2024-10-27 02:30 comes twice, and the summer offset of two hours gives 00:30Z. New York at
  // 22:00 on New Year's Eve is five hours behind, so date and year roll over. The last three rows
  // are refused: a zone name that is not in the IANA form, a time already in UTC, and a date
  // without a time.
  for (const Zone& z : std::vector<Zone>{
           {"Europe/Berlin", "20240115T100000", "20240115T090000Z"},
           {"Europe/Berlin", "20240715T100000", "20240715T080000Z"},
           // the gap and the overlap take the offset before the change
           {"Europe/Berlin", "20240331T023000", "20240331T013000Z"},
           {"Europe/Berlin", "20241027T023000", "20241027T003000Z"},
           {"America/New_York", "20231231T220000", "20240101T030000Z"},
           {"W. Europe Standard Time", "20240115T100000", std::nullopt},
           {"Europe/Berlin", "20240115T100000Z", std::nullopt},
           {"Europe/Berlin", "20240115", std::nullopt},
       }) {
    EXPECT_EQ(zone_time_to_utc(z.tzid, z.local), z.utc) << z.tzid << " " << z.local;
  }
}

// Puts each object into its own response with a 200 propstat. The text goes in as it is, so a
// caller must escape XML characters, as in "Room &amp; 1", or bring its own CDATA section.
std::string multistatus(const std::vector<std::string>& objects) {
  std::string out = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">";
  for (const std::string& o : objects) {
    out += "<d:response><d:href>/c/x.ics</d:href><d:propstat><d:prop><d:getetag>\"1\"</d:getetag><c:calendar-data>" +
           o + "</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  }
  return out + "</d:multistatus>";
}

// The body is followed directly by END:VEVENT, so its last line must end with its own CRLF.
std::string vevent(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n" + body + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

TEST(EventReader, PropertiesAttendeesAndAttachments) {
  // One object gathers the traps: a folded summary with escapes, an XML entity, a comma inside a
  // quoted CN, MAILTO in capitals, and an alarm whose DESCRIPTION must not replace that of the
  // event.
  const std::string object =
      vevent("UID:u1\r\nDTSTART:20240115T100000Z\r\nDTEND:20240115T110000Z\r\nSUMMARY:a\\,b\\n\r\n c\r\n"
             "DESCRIPTION:outer\r\nLOCATION:Room &amp; 1\r\nSTATUS:CONFIRMED\r\n"
             "ORGANIZER;CN=Boss:mailto:boss@example.org\r\n"
             "ATTENDEE;CN=\"Doe, Jane\";ROLE=REQ-PARTICIPANT:MAILTO:jane@example.org\r\n"
             "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:alarm text\r\nEND:VALARM\r\n"
             "ATTACH;FMTTYPE=image/png;ENCODING=BASE64;VALUE=BINARY:iVBORw0K\r\n"
             "ATTACH;FILENAME=report.pdf:https://files.example.org/files/x\r\n"
             "ATTACH:https://files.example.org/files/y\r\n");
  auto events = read_calendar_objects(multistatus({object}), "http://h/cal/");
  ASSERT_EQ(events.size(), 1u);
  const CalDavEvent& e = events[0];
  EXPECT_EQ(e.uid, "u1");
  EXPECT_EQ(e.calendar_id, "http://h/cal/");
  // Unfolding comes before unescaping. The line break and the one blank after it vanish, which
  // joins the escaped newline to the c; then the escaped comma and newline are decoded.
  EXPECT_EQ(e.summary, "a,b\nc");
  EXPECT_EQ(e.description, "outer");
  EXPECT_EQ(e.location, "Room & 1");
  EXPECT_EQ(e.start, "20240115T100000Z");
  EXPECT_EQ(e.end, "20240115T110000Z");
  EXPECT_FALSE(e.all_day);
  EXPECT_EQ(e.status, "CONFIRMED");
  EXPECT_EQ(e.color, std::nullopt);
  ASSERT_TRUE(e.organizer);
  EXPECT_EQ(e.organizer->email, "boss@example.org");
  ASSERT_EQ(e.attendees.size(), 1u);
  EXPECT_EQ(e.attendees[0].name, "Doe, Jane");
  EXPECT_EQ(e.attendees[0].email, "jane@example.org");
  ASSERT_EQ(e.attachments.size(), 3u);
  // Inline data without a FILENAME gets a numbered name. The size is that of the decoded bytes:
  // eight base64 characters without padding are 8 / 4 * 3 = 6. A linked attachment has a URL
  // instead, no data, and size 0.
  EXPECT_EQ(e.attachments[0], (records::EventAttachment{"attachment-1.bin", "image/png", "", "iVBORw0K", 6}));
  EXPECT_EQ(e.attachments[1], (records::EventAttachment{"report.pdf", "", "https://files.example.org/files/x", "", 0}));
  // Without a FILENAME, a linked attachment is named after the last segment of its URL.
  EXPECT_EQ(e.attachments[2].filename, "y");
  // The raw text has bare LF line ends and is unfolded, but its backslash escapes stay. Code that
  // searches it, such as the recurrence expansion, can therefore work line by line.
  EXPECT_EQ(e.ical_raw.find('\r'), std::string::npos);
  EXPECT_EQ(e.ical_raw.substr(0, 20), "BEGIN:VEVENT\nUID:u1\n");
  EXPECT_NE(e.ical_raw.find("SUMMARY:a\\,b\\nc\n"), std::string::npos);
}

TEST(EventReader, DatesZonesAndDroppedBlocks) {
  // One DTSTART line with the start and the all-day flag that must come out of it.
  struct Case {
    const char* name;
    std::string lines;
    std::string start;
    bool all_day;
  };
  // Only VALUE=DATE in capitals marks an all-day event; the lower case form gives the same start
  // but no flag. A known zone is converted to UTC: 10:00 in Berlin is 09:00Z in January and 08:00Z
  // in July. With an unknown zone the local time stays as written, without a Z, just like a
  // floating time, so the event is kept and not dropped.
  for (const Case& c : std::vector<Case>{
           {"date", "DTSTART;VALUE=DATE:20240115\r\n", "20240115", true},
           {"date in lower case", "DTSTART;VALUE=date:20240115\r\n", "20240115", false},
           {"Berlin winter", "DTSTART;TZID=Europe/Berlin:20240115T100000\r\n", "20240115T090000Z", false},
           {"Berlin summer", "DTSTART;TZID=Europe/Berlin:20240715T100000\r\n", "20240715T080000Z", false},
           {"unknown zone", "DTSTART;TZID=W. Europe Standard Time:20240115T100000\r\n", "20240115T100000", false},
           {"floating", "DTSTART:20240115T100000\r\n", "20240115T100000", false},
       }) {
    auto events = read_calendar_objects(multistatus({vevent("UID:z\r\n" + c.lines)}), "c");
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].start, c.start) << c.name;
    EXPECT_EQ(events[0].all_day, c.all_day) << c.name;
    // The raw text must still hold the original line with its zone. The last two characters are
    // cut off because the CRLF of the input is a bare LF there.
    EXPECT_NE(events[0].ical_raw.find(c.lines.substr(0, c.lines.size() - 2)), std::string::npos) << c.name;
  }
  // An event without a start, or with an empty UID, is left out; the answer as a whole still
  // counts as read.
  EXPECT_TRUE(read_calendar_objects(multistatus({vevent("UID:x\r\nSUMMARY:no start\r\n")}), "c").empty());
  EXPECT_TRUE(read_calendar_objects(multistatus({vevent("UID:\r\nDTSTART:20240115\r\n")}), "c").empty());
}

TEST(EventReader, CannedAnswers) {
  // A VTODO alone is read as an event; CDATA is unwrapped.
  std::string todo = "<![CDATA[BEGIN:VCALENDAR\nBEGIN:VTODO\nUID:t1\nDTSTART:20240110\nSUMMARY:x & y\nEND:VTODO\n"
                     "END:VCALENDAR]]>";
  auto events = read_calendar_objects(multistatus({todo}), "c");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].uid, "t1");
  // Inside CDATA the ampersand needs no escape and must come out unchanged. This object also uses
  // bare LF line ends, which the reader has to accept as well as CRLF.
  EXPECT_EQ(events[0].summary, "x & y");

  // Calendar data under a propstat whose status is 404 is ignored even though the event itself is
  // complete.
  std::string not_ok =
      "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:propstat><d:prop><c:calendar-data>" +
      vevent("UID:n\r\nDTSTART:20240101\r\n") +
      "</c:calendar-data></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>"
      "</d:multistatus>";
  EXPECT_TRUE(read_calendar_objects(not_ok, "c").empty());
  EXPECT_TRUE(read_calendar_objects("<d:multistatus xmlns:d=\"DAV:\"/>", "c").empty());

  // Instances the server expanded stay one event each.
  std::string instances;
  std::vector<std::string> objects;
  for (const char* d : {"20240108", "20240115"}) {
    // Both instances share one UID and carry a RECURRENCE-ID but no RRULE. That is how a server
    // answers when it has expanded a series itself.
    objects.push_back(vevent(std::string("UID:w\r\nRECURRENCE-ID:") + d + "T100000Z\r\nDTSTART:" + d +
                             "T100000Z\r\nDTEND:" + d + "T110000Z\r\n"));
  }
  // With no master in the list there is nothing to generate or replace, so both instances must
  // pass through. Merging by UID alone would lose one of them.
  auto expanded =
      expand_recurrences(read_calendar_objects(multistatus(objects), "c"), "20240101T000000Z", "20240201T000000Z");
  ASSERT_EQ(expanded.size(), 2u);
  EXPECT_EQ(expanded[1].start, "20240115T100000Z");
}

// Builds a series as the reader would hand it over, with the rule both in its own field and in the
// raw text. The extra lines, such as an EXDATE, go before END:VEVENT and need their own newline.
// The end appears only in the field, not as a DTEND line, and an empty one means that the event
// has none.
CalDavEvent master(std::string start, std::string end, std::string rule, std::string extra = "") {
  CalDavEvent e;
  e.uid = "m";
  e.start = start;
  e.end = end;
  e.recurrence = rule;
  e.ical_raw = "BEGIN:VEVENT\nUID:m\nDTSTART:" + start + "\nRRULE:" + rule + "\n" + extra + "END:VEVENT";
  return e;
}

// Keeps the order of the events, so a comparison also checks the order in which the expansion
// returns them.
std::vector<std::string> starts(const std::vector<CalDavEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.start);
  return out;
}

TEST(Recurrence, TheRulesSubset) {
  // A series, the range to expand it over, and the starts expected in order. Both bounds are
  // included: a daily series up to 20240131 still has an occurrence on that day.
  struct Case {
    const char* name;
    CalDavEvent event;
    const char* from;
    const char* to;
    std::vector<std::string> want;
  };
  // COUNT runs from the start of the series, not of the range: of January 10, 11 and 12 only two
  // fall after the 10th. Weekdays before the start use up no count, so a Wednesday the 17th with
  // MO,WE gives 17, 22 and 24. Months and years are added to the original date, not to the
  // previous occurrence: January 31 gives February 29 and then March 31 again, and February 29
  // returns in 2024 after the 28th in 2022.
  std::vector<Case> cases = {
      {"count counts the first date before the range",
       master("20240110T090000Z", "20240110T100000Z", "FREQ=DAILY;COUNT=3"),
       "20240111",
       "20240131",
       {"20240111T090000Z", "20240112T090000Z"}},
      {"weekly BYDAY skips the Monday before a Wednesday start",
       master("20240117T090000Z", "", "FREQ=WEEKLY;BYDAY=MO,WE;COUNT=3"),
       "20240101",
       "20240131",
       {"20240117T090000Z", "20240122T090000Z", "20240124T090000Z"}},
      {"BYDAY order and repeats do not matter",
       master("20240117T090000Z", "", "FREQ=WEEKLY;BYDAY=WE,MO,MO;COUNT=3"),
       "20240101",
       "20240131",
       {"20240117T090000Z", "20240122T090000Z", "20240124T090000Z"}},
      {"ordinals are ignored",
       master("20240101", "", "FREQ=WEEKLY;BYDAY=1MO,-1FR;COUNT=2"),
       "20240101",
       "20240131",
       {"20240101", "20240105"}},
      {"January 31 monthly",
       master("20240131", "", "FREQ=MONTHLY;COUNT=4"),
       "20240101",
       "20241231",
       {"20240131", "20240229", "20240331", "20240430"}},
      {"February 29 every second year",
       master("20200229", "", "FREQ=YEARLY;INTERVAL=2"),
       "20200101",
       "20241231",
       {"20200229", "20220228", "20240229"}},
      {"all-day master keeps its span",
       master("20240115", "20240116", "FREQ=DAILY;COUNT=2"),
       "20240101",
       "20240131",
       {"20240115", "20240116"}},
      {"EXDATE whatever its time",
       master("20240115T090000Z", "", "FREQ=DAILY;COUNT=4", "EXDATE:20240117T235959Z\n"),
       "20240101",
       "20240131",
       {"20240115T090000Z", "20240116T090000Z", "20240118T090000Z"}},
      {"UNTIL ends on its date",
       master("20240115T090000Z", "", "FREQ=DAILY;UNTIL=20240116T000000Z"),
       "20240101",
       "20240131",
       {"20240115T090000Z", "20240116T090000Z"}},
      {"INTERVAL=0 is 1",
       master("20240115", "", "FREQ=DAILY;INTERVAL=0;COUNT=2"),
       "20240101",
       "20240131",
       {"20240115", "20240116"}},
      {"INTERVAL=-3 is 1",
       master("20240115", "", "FREQ=DAILY;INTERVAL=-3;COUNT=2"),
       "20240101",
       "20240131",
       {"20240115", "20240116"}},
      {"COUNT=-1 is ignored",
       master("20240129", "", "FREQ=DAILY;COUNT=-1"),
       "20240101",
       "20240131",
       {"20240129", "20240130", "20240131"}},
      {"HOURLY leaves the master out", master("20240115T090000Z", "", "FREQ=HOURLY"), "20240101", "20240131", {}},
      {"no FREQ keeps the master",
       master("20240115T090000Z", "", "COUNT=3"),
       "20240101",
       "20240131",
       {"20240115T090000Z"}},
      {"a start that is no date keeps the master",
       master("tomorrow", "", "FREQ=DAILY"),
       "20240101",
       "20240131",
       {"tomorrow"}},
      {"unreadable bounds expand nothing", master("20240115", "", "FREQ=DAILY"), "x", "20240131", {"20240115"}},
  };
  // EXDATE and UNTIL are compared by date alone: an UNTIL at midnight on the 16th still admits
  // 09:00 that day. An unsupported frequency yields nothing, while a missing one, an unreadable
  // start or an unreadable bound leaves the master as it was.
  for (const Case& c : cases) {
    auto out = expand_recurrences({c.event}, c.from, c.to);
    EXPECT_EQ(starts(out), c.want) << c.name;
  }
  // The table compares starts only, so the end is checked here: the one-day span moves along with
  // the start. The occurrence carries no rule, which keeps it from being taken for a series again.
  auto all_day = expand_recurrences({master("20240115", "20240116", "FREQ=DAILY;COUNT=1")}, "20240101", "20240131");
  ASSERT_EQ(all_day.size(), 1u);
  EXPECT_EQ(all_day[0].end, "20240116");
  EXPECT_EQ(all_day[0].recurrence, std::nullopt);
}

TEST(Recurrence, AnOverrideReplacesItsGeneratedDate) {
  CalDavEvent weekly = master("20240104T090000Z", "20240104T100000Z", "FREQ=DAILY;COUNT=20");
  weekly.uid = "m";
  CalDavEvent moved;
  moved.uid = "m";
  moved.start = "20240118T150000Z";
  // Only the raw text names the date being replaced. RECURRENCE-ID holds the original 09:00, while
  // DTSTART holds the new 15:00.
  moved.ical_raw = "BEGIN:VEVENT\nUID:m\nRECURRENCE-ID:20240118T090000Z\nDTSTART:20240118T150000Z\nEND:VEVENT";
  auto out = expand_recurrences({weekly, moved}, "20240117", "20240119");
  // The generated 09:00 on the 18th is gone. The override comes after the generated dates although
  // the 19th is later, so the result is not sorted by time.
  EXPECT_EQ(starts(out), (std::vector<std::string>{"20240117T090000Z", "20240119T090000Z", "20240118T150000Z"}));
}

TEST(Recurrence, ZonedMastersKeepTheirLocalTime) {
  CalDavEvent e;
  e.uid = "z";
  // The start is already in UTC, as the reader delivers it; only the raw text still knows the zone
  // and the local 10:00. Stepping the UTC value by weeks would give 09:00Z in April too.
  e.start = "20240314T090000Z";
  e.recurrence = "FREQ=WEEKLY";
  e.ical_raw =
      "BEGIN:VEVENT\nUID:z\nDTSTART;TZID=Europe/Berlin:20240314T100000\nDTEND;TZID=Europe/Berlin:20240314T110000\n"
      "RRULE:FREQ=WEEKLY\nEXDATE;TZID=Europe/Berlin:20240328T100000\nEND:VEVENT";
  auto out = expand_recurrences({e}, "20240301", "20240410");
  // 10:00 in Berlin is 09:00Z until the change on March 31 and 08:00Z on April 4. The 28th is
  // missing because the EXDATE, itself in local time, removes it.
  EXPECT_EQ(starts(out), (std::vector<std::string>{"20240314T090000Z", "20240321T090000Z", "20240404T080000Z"}));
  // The end field was left empty, so this end comes from the DTEND in the raw text: 11:00 local
  // time, now two hours ahead of UTC.
  EXPECT_EQ(out[2].end, "20240404T090000Z");
}

TEST(Recurrence, HostileRulesEndWithinTheStepLimit) {
  // The numbers sit at or beyond the limits of 32-bit and 64-bit integers, and the end date is the
  // last of the calendar. Parsing them, multiplying by the interval or stepping past year 9999
  // must neither overflow nor loop for long.
  for (const char* rule :
       {"FREQ=DAILY;INTERVAL=2147483647", "FREQ=WEEKLY;INTERVAL=2147483647", "FREQ=MONTHLY;INTERVAL=2147483647",
        "FREQ=YEARLY;INTERVAL=99999999999999999999", "FREQ=DAILY;UNTIL=99991231", "FREQ=DAILY;COUNT=4294967295",
        "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;COUNT=18446744073709551615"}) {
    // The series starts one day before the end of the calendar, so at most two dates can fit.
    auto out = expand_recurrences({master("99991230", "99991231", rule)}, "99991201", "99991231");
    EXPECT_LE(out.size(), 2u) << rule;
    auto early = expand_recurrences({master("00010101", "", rule)}, "00010101", "99991231");
    // The bound allows 10001 steps with up to seven weekdays each, 70007 events. A daily rule over
    // the whole range would otherwise yield more than three million.
    EXPECT_LE(early.size(), 10001u * 7) << rule;
  }
}

// python3-dateutil's rrule, for rules where the subset and RFC 5545 agree.
class Oracle {
 public:
  // A popen pipe goes one way only, so the rules are written to the script's input and its output
  // is sent to a file. The path is ready here because member initialisers run before the
  // constructor body.
  Oracle() {
    std::string command = std::string("/usr/bin/python3 ") + NORVA_DAV_TEST_SUPPORT + "/rrule_oracle.py > " + out_;
    in_ = popen(command.c_str(), "w");
  }
  std::vector<std::vector<std::string>> run(const std::vector<std::string>& lines) {
    for (const auto& l : lines) fputs((l + "\n").c_str(), in_);
    // Closing the pipe ends the script's input and waits for it to exit, so the file is complete
    // when it is read. It also means that run works only once per object.
    pclose(in_);
    std::vector<std::vector<std::string>> out;
    FILE* f = fopen(out_.c_str(), "r");
    char buf[65536];
    // Each line becomes one row, and a blank line an empty row, which stands for a rule with no
    // date in its range. If the file cannot be opened the result is empty, and the caller notices
    // by the number of rows.
    while (f && fgets(buf, sizeof buf, f)) {
      std::istringstream words(buf);
      out.emplace_back();
      for (std::string w; words >> w;) out.back().push_back(w);
    }
    if (f) fclose(f);
    return out;
  }

 private:
  std::string out_ = ::testing::TempDir() + "rrule-oracle.txt";
  FILE* in_ = nullptr;
};

TEST(Recurrence, AgreesWithDateutilOnTheCommonRules) {
  // The fixed seed repeats the same samples from run to run, so a failing rule can be reproduced
  // with the same standard library.
  std::mt19937 random(20240115);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  static const char* kFreq[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  static const char* kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  struct Sample {
    std::string rule, start, from, to;
  };
  std::vector<Sample> samples;
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    IcalDay first = day("20230101") + pick(0, 600);
    std::string start = format_ical_date(first);
    // Days after the 28th are set to the 28th. From the 31st, RFC 5545 skips months without that
    // day, while this expansion moves to their last day, so the two could not be compared.
    start = start.substr(0, 6) + (start.substr(6) > "28" ? "28" : start.substr(6));
    first = day(start.c_str());
    std::string freq = kFreq[pick(0, 3)];
    std::string rule = "FREQ=" + freq + ";INTERVAL=" + std::to_string(pick(1, 4));
    // Each rule gets either COUNT or UNTIL, never both, so every series is finite.
    if (pick(0, 1) == 0) {
      rule += ";COUNT=" + std::to_string(pick(1, 30));
    } else {
      // The end of the day lets an occurrence on the UNTIL date itself count for both sides,
      // whatever its time.
      rule += ";UNTIL=" + format_ical_date(first + pick(0, 700)) + "T235959";
    }
    if (freq == "WEEKLY" && pick(0, 1) == 0) {
      // The weekday of the start is always in the list, so the start is itself an occurrence. The
      // others are drawn at random, and the start's own day is skipped there to avoid a repeat.
      std::string byday = kDays[ical_weekday(first)];
      for (int d = 0; d < 7; ++d)
        if (pick(0, 2) == 0 && d != ical_weekday(first)) byday += std::string(",") + kDays[d];
      rule += ";BYDAY=" + byday;
    }
    // The range opens between 60 days before and 300 days after the start and lasts up to 730
    // days, so some ranges cut off the beginning of a series and some miss it altogether.
    IcalDay from = first + pick(-60, 300);
    Sample s{rule, start, format_ical_date(from), format_ical_date(from + pick(0, 730))};
    // One JSON object per line. The values consist of letters, digits and a few signs that JSON
    // need not escape.
    lines.push_back("{\"rule\": \"" + s.rule + "\", \"start\": \"" + s.start + "\", \"from\": \"" + s.from +
                    "\", \"to\": \"" + s.to + "\"}");
    samples.push_back(s);
  }
  auto expected = Oracle().run(lines);
  // Rows are matched to samples by position, so a missing or extra line has to stop the test
  // before the loop.
  ASSERT_EQ(expected.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    auto out = expand_recurrences({master(s.start + "T100000", "", s.rule)}, s.from, s.to);
    std::vector<std::string> dates;
    // Only the dates are compared; the 10:00 added to the start is cut off again.
    for (const auto& e : out) dates.push_back(e.start.substr(0, 8));
    EXPECT_EQ(dates, expected[i]) << s.rule << " from " << s.start << " in " << s.from << ".." << s.to;
  }
}

}  // namespace
}  // namespace norva::dav
