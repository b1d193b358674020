// Events written as iCalendar text, byte for byte, and read back.
#include <gtest/gtest.h>

#include <string>

#include "dav/dav_trace.hpp"
#include "dav/event_reader.hpp"
#include "dav/event_writer.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace norva::dav {
namespace {

using records::CalDavEvent;
using records::EventAttachment;

constexpr int64_t kNow = 1704067200;  // 2024-01-01 00:00:00 UTC
// This is all that precedes the varying part, including the UID and the DTSTAMP made from kNow, so
// an event compared against it must have the uid "u1".
const std::string kHead =
    "BEGIN:VCALENDAR\r\nPRODID:-//norva//norva-all//EN\r\nVERSION:2.0\r\nCALSCALE:GREGORIAN\r\nBEGIN:VEVENT\r\n"
    "UID:u1\r\nDTSTAMP:20240101T000000Z\r\n";
const std::string kTail = "END:VEVENT\r\nEND:VCALENDAR\r\n";

CalDavEvent event(std::string start) {
  CalDavEvent e;
  e.uid = "u1";
  e.start = std::move(start);
  return e;
}

TEST(EventWriter, QuotesParameterValues) {
  EXPECT_EQ(quote_param_value("Jane Doe"), "Jane Doe");
  // Comma, colon and semicolon separate parts of a property line, so a value with one of them is
  // quoted; a space alone needs no quotes.
  EXPECT_EQ(quote_param_value("Doe, Jane"), "\"Doe, Jane\"");
  EXPECT_EQ(quote_param_value("a:b"), "\"a:b\"");
  EXPECT_EQ(quote_param_value("a;b"), "\"a;b\"");
  // A quoted parameter value cannot contain a double quote, so these are dropped. What is left has
  // no separator and stays unquoted.
  EXPECT_EQ(quote_param_value("say \"hi\""), "say hi");
  // Without its line break the value cannot begin a property of its own. The colon that remains
  // makes the quotes necessary.
  EXPECT_EQ(quote_param_value("x\r\nATTACH:evil"), "\"xATTACH:evil\"");
}

TEST(EventWriter, WritesEachEdgeCaseByteForByte) {
  struct Case {
    const char* name;
    CalDavEvent event;
    std::string body;  // between DTSTAMP and END:VEVENT
  };
  CalDavEvent text = event("20240115T090000Z");
  // CRLF and a lone LF both become the two characters \n, so the property stays one logical line.
  // Comma, semicolon and backslash are escaped as well.
  text.summary = "a\r\nb, c; d\\e\nf";
  text.location = "Room 1";
  text.status = "CONFIRMED";
  CalDavEvent long_text = event("");
  // "DESCRIPTION:" takes 12 octets, leaving 63 for the first line. Each continuation line spends
  // one of its 75 octets on the leading space, so the 200 characters split into 63, 74 and 63.
  long_text.description = std::string(200, 'x');
  CalDavEvent wide = event("");
  // The name and 62 letters fill 74 octets, and the two-byte character needs two more, so the fold
  // comes before it.
  wide.description = std::string(62, 'y') + "\xc3\xa9z";  // é would straddle octet 75
  CalDavEvent day = event("20240115");
  day.end = "20240116";
  day.all_day = true;
  // The all_day flag decides the form: only the date part of the date-time is written, with
  // VALUE=DATE.
  CalDavEvent day_t = event("20240115T000000Z");
  day_t.all_day = true;
  CalDavEvent people = event("20240115T090000Z");
  people.end = "20240115T100000Z";
  people.recurrence = "FREQ=WEEKLY;COUNT=3";
  people.organizer = records::MailAddress{.name = "Boss", .email = "boss@example.org"};
  // An attendee without a name gets no CN parameter. The other two names need quotes, and the
  // inner quotes of the last one are dropped.
  people.attendees = {{.name = "", .email = "anon@example.org"},
                      {.name = "Doe, Jane", .email = "jane@example.org"},
                      {.name = "Re: \"Sales\"", .email = "sales@example.org"}};
  CalDavEvent files = event("20240115T090000Z");
  // With both a URL and inline data the URL wins. Inline data loses its whitespace before it is
  // written as one value, which is then folded like any other line. An entry with neither writes
  // nothing.
  files.attachments = {
      {.filename = "both.pdf", .mime_type = "application/pdf", .url = "https://f.example/1", .inline_base64 = "QUJD"},
      {.filename = "a;b.png", .mime_type = "image/png", .url = "", .inline_base64 = "iVBO\r\nRw0K GgoA"},
      {.filename = "", .mime_type = "", .url = "", .inline_base64 = ""},
      {.filename = "", .mime_type = "", .url = "https://f.example/2", .inline_base64 = ""},
  };
  // These fields go out without text escaping, so a line break in them would start a new property
  // or close the event early. Only the breaks are removed; the rest stays on the same line as
  // plain value.
  CalDavEvent hostile = event("20240115T090000Z\r\nRRULE:FREQ=DAILY");
  hostile.uid = "u1";
  hostile.status = "TENTATIVE\r\nEND:VEVENT";
  hostile.attendees = {{.name = "x\r\nATTENDEE", .email = "e@x\r\nBEGIN:VALARM"}};

  const Case cases[] = {
      {"only uid and start", event("20240115T090000Z"), "DTSTART:20240115T090000Z\r\n"},
      {"escaped text", text,
       "SUMMARY:a\\nb\\, c\\; d\\\\e\\nf\r\nLOCATION:Room 1\r\nDTSTART:20240115T090000Z\r\nSTATUS:CONFIRMED\r\n"},
      {"folded at 75 octets", long_text,
       "DESCRIPTION:" + std::string(63, 'x') + "\r\n " + std::string(74, 'x') + "\r\n " + std::string(63, 'x') +
           "\r\n"},
      {"a character moved whole", wide, "DESCRIPTION:" + std::string(62, 'y') + "\r\n \xc3\xa9z\r\n"},
      {"all day", day, "DTSTART;VALUE=DATE:20240115\r\nDTEND;VALUE=DATE:20240116\r\n"},
      {"all day from a date-time", day_t, "DTSTART;VALUE=DATE:20240115\r\n"},
      {"rule and people", people,
       "DTSTART:20240115T090000Z\r\nDTEND:20240115T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
       "ORGANIZER;CN=Boss:mailto:boss@example.org\r\nATTENDEE:mailto:anon@example.org\r\n"
       "ATTENDEE;CN=\"Doe, Jane\":mailto:jane@example.org\r\nATTENDEE;CN=\"Re: Sales\":mailto:sales@example.org\r\n"},
      {"attachments", files,
       "DTSTART:20240115T090000Z\r\n"
       "ATTACH;FMTTYPE=application/pdf;FILENAME=both.pdf:https://f.example/1\r\n"
       "ATTACH;FMTTYPE=image/png;ENCODING=BASE64;VALUE=BINARY;FILENAME=\"a;b.png\":iV\r\n BORw0KGgoA\r\n"
       "ATTACH:https://f.example/2\r\n"},
      {"line breaks in unescaped values", hostile,
       "DTSTART:20240115T090000ZRRULE:FREQ=DAILY\r\nSTATUS:TENTATIVEEND:VEVENT\r\n"
       "ATTENDEE;CN=xATTENDEE:mailto:e@xBEGIN:VALARM\r\n"},
  };
  for (const Case& c : cases) {
    std::string ics = build_vevent_ics(c.event, kNow);
    EXPECT_EQ(ics, kHead + c.body + kTail) << c.name;
    // Each line feed must follow a carriage return. The check on the position comes first so that
    // a leading line feed does not read before the string.
    for (size_t at = ics.find('\n'); at != std::string::npos; at = ics.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && ics[at - 1] == '\r') << c.name << ": bare LF at " << at;
    }
  }
}

TEST(EventWriter, TracesEveryAttachmentEvenOneNotWritten) {
  norva::testing::TempDir trace;
  // The trace folder is a setting of the whole process, so it is reset as soon as the text is
  // built; otherwise later tests would trace into this one's folder.
  set_dav_trace_dir(trace.path());
  CalDavEvent e = event("20240115T090000Z");
  // The first entry has neither URL nor data and is left out of the calendar text, yet the trace
  // still counts and lists it. The trace gives lengths instead of contents: 19 for the URL and 4
  // for the inline data.
  e.attachments = {{.filename = "n.txt", .mime_type = "text/plain", .url = "", .inline_base64 = ""},
                   {.filename = "l.pdf", .mime_type = "", .url = "https://f.example/l", .inline_base64 = "QQ=="}};
  std::string ics = build_vevent_ics(e, kNow);
  set_dav_trace_dir(std::nullopt);
  EXPECT_EQ(ics.find("n.txt"), std::string::npos);
  EXPECT_EQ(norva::testing::read_file(trace.path() / kDavTraceFile),
            "[build_vevent_ics] uid=u1 writing 2 attachments\n"
            "  ATTACH filename=n.txt mime=text/plain url_len=0 inline_len=0\n"
            "  ATTACH filename=l.pdf mime= url_len=19 inline_len=4\n");
}

TEST(EventWriter, WhatIsWrittenReadsBack) {
  CalDavEvent e = event("20240115T090000Z");
  // The calendar id is not part of the iCalendar text; the reader gets it as an argument and puts
  // it back.
  e.calendar_id = "https://dav.example/cal/";
  e.end = "20240115T100000Z";
  // Separators, a line break and a length past the fold, with a three-byte character at the end,
  // make the reader undo both escaping and folding.
  e.summary = "Plan, then\nact; " + std::string(90, 'z') + "\xe2\x82\xac";
  e.description = "back\\slash";
  e.location = "Hall";
  e.recurrence = "FREQ=DAILY;COUNT=2";
  e.status = "CONFIRMED";
  e.organizer = records::MailAddress{.name = "Boss", .email = "boss@example.org"};
  e.attendees = {{.name = "Doe, Jane", .email = "jane@example.org"}, {.name = "", .email = "x@example.org"}};
  e.attachments = {
      {.filename = "r.pdf", .mime_type = "application/pdf", .url = "https://f.example/r.pdf", .inline_base64 = ""}};
  std::string ics = build_vevent_ics(e, kNow);
  auto blocks = split_vevent_blocks(ics);
  ASSERT_EQ(blocks.size(), 1u);
  auto back = parse_vevent(blocks[0], e.calendar_id);
  ASSERT_TRUE(back);
  // The reader keeps the raw block it parsed, which the written event did not have. It is filled
  // in here so that the comparison can cover the whole record.
  e.ical_raw = blocks[0];
  EXPECT_EQ(*back, e);
}

}  // namespace
}  // namespace norva::dav
