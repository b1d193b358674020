/*
 * Checks a calendar event as it arrives in a command argument and as it is written back. Event
 * texts are set into a complete argument object and decoded through the same helper, so a refusal
 * is expected with the argument key and command name in front of its reason. Writing goes through
 * a JSON value with members ordered by name, and written events are fed back in to show that
 * nothing is lost. Further cases fix which members may be absent, which error wins when several
 * apply, and how events given as arrays are counted.
 */
#include "core/records/caldav_event.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "record_test_support.hpp"

namespace norva::records {
namespace {

using testing::decode_argument;

// The command name and the `event` key also appear inside `kWrap`, so a change to one has to be
// made in both.
constexpr const char* kCommand = "caldav_create_event";
constexpr const char* kWrap = "invalid args `event` for command `caldav_create_event`: ";

// The eleven members without a default.
constexpr const char* kRequired =
    R"("uid":"e1","calendar_id":"cal","summary":"Standup","description":"","location":"",)"
    R"("start":"20240305T090000Z","end":"20240305T091500Z","all_day":false,)"
    R"("attendees":[],"status":"CONFIRMED","ical_raw":"")";

// `event` is pasted in as raw JSON and need not be an object, which lets the refusal cases pass
// `null`, a string or an array.
Result<CalDavEvent> decode_event(const std::string& event) {
  return decode_argument(R"({"accountId":"a","event":)" + event + "}", kCommand, "event", deserialize_cal_dav_event);
}

// One attachment is given by URL and the other by inline data. The sizes are 2^32 + 1, which a
// 32-bit field would cut to 1, and the largest unsigned 64-bit number. The attendee without a name
// checks that an empty string survives.
CalDavEvent sample_event() {
  CalDavEvent e;
  e.uid = "e1";
  e.calendar_id = "cal";
  e.summary = "Review \"Q1\"";
  e.start = "20240305";
  e.end = "20240306";
  e.all_day = true;
  e.recurrence = "FREQ=WEEKLY;BYDAY=TU";
  e.attendees = {{"Ann", "ann@x"}, {"", "bob@x"}};
  e.organizer = MailAddress{"Org", "org@x"};
  e.status = "TENTATIVE";
  e.color = "#ff0000";
  e.attachments = {{"a.pdf", "application/pdf", "https://x/a.pdf", "", 4294967297u},
                   {"b.bin", "application/octet-stream", "", "AAEC", 18446744073709551615u}};
  e.ical_raw = "BEGIN:VEVENT\r\nEND:VEVENT\r\n";
  return e;
}

// Absent optional members have no value, whereas absent attachments become an empty list.
TEST(CalDavEventRead, RequiredMembersAloneTakeTheDefaults) {
  auto r = decode_event(std::string("{") + kRequired + "}");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->summary, "Standup");
  EXPECT_FALSE(r->recurrence.has_value());
  EXPECT_FALSE(r->organizer.has_value());
  EXPECT_FALSE(r->color.has_value());
  EXPECT_TRUE(r->attachments.empty());
  EXPECT_TRUE(r->attendees.empty());
}

// The event with just a uid shows that defaults are written out: absent optionals as null and
// lists as `[]`, with no member dropped.
TEST(CalDavEventWrite, AllMembersByNameAndReadBackEqual) {
  CalDavEvent bare;
  bare.uid = "e2";
  EXPECT_EQ(json::to_text(cal_dav_event_to_json(bare)),
            R"({"all_day":false,"attachments":[],"attendees":[],"calendar_id":"","color":null,)"
            R"("description":"","end":"","ical_raw":"","location":"","organizer":null,)"
            R"("recurrence":null,"start":"","status":"","summary":"","uid":"e2"})");
  const CalDavEvent full = sample_event();
  const std::string text = json::to_text(cal_dav_event_list_to_json({full, bare}));
  EXPECT_NE(text.find(R"("attachments":[{"filename":"a.pdf","inline_base64":"",)"
                      R"("mime_type":"application/pdf","size":4294967297,"url":"https://x/a.pdf"},)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("size":18446744073709551615,)"), std::string::npos);
  EXPECT_NE(text.find(R"("organizer":{"email":"org@x","name":"Org"},)"), std::string::npos);
  // Sent back as the argument, each written event reads back equal.
  auto list = json::parse_value(text);
  ASSERT_TRUE(list.ok()) << list.error();
  // The index doubles as the order check, since the list was written as `full`, then `bare`.
  for (size_t i = 0; i < 2; ++i) {
    auto back = decode_event(json::to_text((*list)[i]));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, i == 0 ? full : bare);
  }
}

// The three attachments are an object with an unknown member, an array of two and an array of
// five. The short one is accepted because the url, inline data and size have defaults. `Uid` and
// `COLOR` differ in case from the real names and are ignored, so the color stays absent.
TEST(CalDavEventRead, AttachmentDefaultsAndSizes) {
  auto r = decode_event(std::string("{") + kRequired +
                        R"(,"attachments":[{"filename":"f","mime_type":"m","extra":null},)"
                        R"(["g","n"],["h","o","u","",18446744073709551615]],"organizer":null,)"
                        R"("Uid":[1,2],"COLOR":"x","recurrence":null})");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->attachments.size(), 3u);
  EXPECT_EQ(r->attachments[0], (EventAttachment{"f", "m", "", "", 0}));
  EXPECT_EQ(r->attachments[1], (EventAttachment{"g", "n", "", "", 0}));
  EXPECT_EQ(r->attachments[2].size, 18446744073709551615u);
  EXPECT_FALSE(r->color.has_value());
}

struct RefuseCase {
  std::string event;
  std::string reason;
};

// These reasons come without a position, so whole messages are compared, unlike in the account
// tests.
TEST(CalDavEventRead, RefusedArgumentsNameTheKeyAndCommand) {
  const std::string req = kRequired;
  // The member is appended after the required ones. If its name is already there, the later value
  // wins during parsing, which is how `"uid":null` replaces a valid uid.
  const auto with = [&](const std::string& member) { return "{" + req + "," + member + "}"; };
  // Null suits the optional members but not a list, even `attachments`, which may be left out. The
  // type names in the messages, such as `CalendarEvent` and `Address`, differ from the C++ names
  // and are part of the expected text. A size of -1 is an integer out of range and so an invalid
  // value, while 1.5 and `"1"` are invalid types.
  const RefuseCase cases[] = {
      {"{}", "missing field `uid`"},
      {R"({"uid":"e","calendar_id":"c","summary":"","description":"","location":"",)"
       R"("start":"","end":"","all_day":true,"status":"","ical_raw":""})",
       "missing field `attendees`"},
      {with(R"("attendees":null)"), "invalid type: null, expected a sequence"},
      {with(R"("attachments":null)"), "invalid type: null, expected a sequence"},
      {with(R"("organizer":{})"), "missing field `name`"},
      {with(R"("organizer":"org@x")"), "invalid type: string \"org@x\", expected struct Address"},
      {with(R"("attendees":[{"name":"A"}])"), "missing field `email`"},
      {with(R"("all_day":"true")"), "invalid type: string \"true\", expected a boolean"},
      {with(R"("all_day":1)"), "invalid type: integer `1`, expected a boolean"},
      {with(R"("uid":null)"), "invalid type: null, expected a string"},
      {with(R"("color":5)"), "invalid type: integer `5`, expected a string"},
      // Two wrong members: `all_day` comes first in byte order.
      {with(R"("uid":null,"all_day":null)"), "invalid type: null, expected a boolean"},
      // A wrong member is reported before an absent one.
      {R"({"status":7})", "invalid type: integer `7`, expected a string"},
      {with(R"("attachments":[{"filename":"f"}])"), "missing field `mime_type`"},
      {with(R"("attachments":[{"filename":"f","mime_type":"m","url":null}])"), "invalid type: null, expected a string"},
      {with(R"("attachments":[{"filename":"f","mime_type":"m","size":-1}])"),
       "invalid value: integer `-1`, expected u64"},
      {with(R"("attachments":[{"filename":"f","mime_type":"m","size":1.5}])"),
       "invalid type: floating point `1.5`, expected u64"},
      {with(R"("attachments":[{"filename":"f","mime_type":"m","size":"1"}])"),
       "invalid type: string \"1\", expected u64"},
      {with(R"("attachments":["a.pdf"])"), "invalid type: string \"a.pdf\", expected struct EventAttachment"},
      {with(R"("attachments":[["a.pdf"]])"), "invalid length 1, expected struct EventAttachment with 5 elements"},
      {with(R"("attachments":[["f","m","u","b",1,2]])"), "invalid length 6, expected fewer elements in array"},
      {R"("e1")", "invalid type: string \"e1\", expected struct CalendarEvent"},
      {"null", "invalid type: null, expected struct CalendarEvent"},
  };
  for (const auto& c : cases) {
    auto r = decode_event(c.event);
    ASSERT_FALSE(r.ok()) << c.event;
    EXPECT_EQ(r.error(), kWrap + c.reason) << c.event;
  }
  // With no `event` key at all, the failure arises before the event is read, yet it carries the
  // same prefix.
  auto missing = decode_argument(R"({"accountId":"a"})", kCommand, "event", deserialize_cal_dav_event);
  // `kWrap` is a character pointer and cannot be added to a literal, so it becomes a string first;
  // the loop above adds a `std::string` and needs no conversion.
  EXPECT_EQ(missing.error(), std::string(kWrap) + "command caldav_create_event missing required key event");
}

// The array form: the 15 values in declaration order, the first `n` given.
std::string event_array(size_t n) {
  // The 16th entry is the surplus one, so `n` may be at most 16. The attendee and the attachment
  // are themselves arrays, so the form is tested nested as well.
  const std::string values[] = {R"("e")",
                                R"("c")",
                                R"("s")",
                                R"("d")",
                                R"("l")",
                                R"("20240305T090000")",
                                R"("20240305T100000")",
                                "false",
                                "null",
                                R"([["A","a@x"]])",
                                "null",
                                R"("CONFIRMED")",
                                R"("blue")",
                                R"([["f","m"]])",
                                R"("raw")",
                                "null"};
  std::string text = "[";
  for (size_t i = 0; i < n; ++i) text += (i ? "," : "") + values[i];
  return text + "]";
}

// The length in the message is the index of the first absent value that has no fall-back. With 12
// elements, color (12) and attachments (13) are filled in and `ical_raw` (14) is missing, hence
// 14. Recurrence at index 8 gets no such fall-back: an object may omit it, but an array of 8 is
// refused with length 8.
TEST(CalDavEventRead, ArrayForm) {
  auto full = decode_event(event_array(15));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->attendees, (std::vector<MailAddress>{{"A", "a@x"}}));
  EXPECT_EQ(full->color, "blue");
  EXPECT_EQ(full->attachments, (std::vector<EventAttachment>{{"f", "m", "", "", 0}}));
  EXPECT_EQ(full->ical_raw, "raw");

  const std::string with15 = ", expected struct CalendarEvent with 15 elements";
  const struct {
    size_t n;
    std::string reason;
  } cases[] = {
      {12, "invalid length 14" + with15},
      {13, "invalid length 14" + with15},
      {14, "invalid length 14" + with15},
      {11, "invalid length 11" + with15},
      {8, "invalid length 8" + with15},
      {0, "invalid length 0" + with15},
      {16, "invalid length 16, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = decode_event(event_array(c.n));
    ASSERT_FALSE(r.ok()) << c.n;
    EXPECT_EQ(r.error(), kWrap + c.reason) << c.n;
  }
}

}  // namespace
}  // namespace norva::records
