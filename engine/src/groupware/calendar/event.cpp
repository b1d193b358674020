/*
 * Converts calendar events between three forms: element trees from the server, passed in as JSON,
 * the event record as JSON, and an xCal document. Incoming elements are turned into a
 * CalendarEvent by one of two routes, a short one for list items, which rests mostly on
 * attributes, and a fuller one for a vevent, and both are written by the same record writer. In
 * the other direction a record is read strictly through its field table and then rendered as XML.
 * The functions share no state, and unreadable input ends in an empty answer of the matching kind.
 */
#include "groupware/calendar/event.hpp"

#include "core/json/record.hpp"
#include "element/xml_escape.hpp"
#include "element/zenro_element.hpp"
#include "groupware/calendar/event_end.hpp"
#include "utils/json_read.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"
#include "utils/utf8.hpp"

namespace norva::engine::calendar {

namespace {

using json::Presence;
using json::Source;

// ---- the record

constexpr json::Field<Alarm> kAlarmFields[] = {
    {"action", Presence::Required, [](Source& s, Alarm& a) { return json::read_str(s, a.action); }},
    {"trigger", Presence::Required, [](Source& s, Alarm& a) { return json::read_str(s, a.trigger); }},
    {"description", Presence::Optional, [](Source& s, Alarm& a) { return json::read_opt_str(s, a.description); }},
};
// The count in the message is plain text, so it has to be changed by hand along with the field
// table.
constexpr json::RecordSpec<Alarm> kAlarmSpec{"struct Alarm", "struct Alarm with 3 elements", kAlarmFields};

bool read_alarm(Source& s, Alarm& a) { return json::read_record(s, kAlarmSpec, a); }
bool read_alarms(Source& s, std::vector<Alarm>& out) { return json::read_list(s, out, read_alarm); }

// Taking the member pointer as a template argument yields an ordinary function for each field,
// which the constexpr table below can hold.
template <std::string CalendarEvent::*M>
bool text(Source& s, CalendarEvent& e) {
  return json::read_str(s, e.*M);
}
template <std::optional<std::string> CalendarEvent::*M>
bool opt_text(Source& s, CalendarEvent& e) {
  return json::read_opt_str(s, e.*M);
}
// Null keeps the default, as a missing key does.
template <std::string CalendarEvent::*M>
bool text_or_default(Source& s, CalendarEvent& e) {
  return read_or_default(s, e.*M, json::read_str);
}

// Fallback keys go through read_or_default, so both a missing key and a null leave the member's
// default. The names must match those in write_event, whose output can come back through this
// table.
constexpr json::Field<CalendarEvent> kEventFields[] = {
    {"uid", Presence::Required, text<&CalendarEvent::uid>},
    {"itemUID", Presence::Fallback, text_or_default<&CalendarEvent::itemUID>},
    {"summary", Presence::Required, text<&CalendarEvent::summary>},
    {"description", Presence::Optional, opt_text<&CalendarEvent::description>},
    {"location", Presence::Optional, opt_text<&CalendarEvent::location>},
    {"dtStart", Presence::Required, text<&CalendarEvent::dtStart>},
    {"dtEnd", Presence::Required, text<&CalendarEvent::dtEnd>},
    {"allDay", Presence::Fallback,
     [](Source& s, CalendarEvent& e) { return read_or_default(s, e.allDay, json::read_bool); }},
    {"busyStatus", Presence::Optional, opt_text<&CalendarEvent::busyStatus>},
    {"accessClass", Presence::Optional, opt_text<&CalendarEvent::accessClass>},
    {"priority", Presence::Optional, [](Source& s, CalendarEvent& e) { return read_opt_i32(s, e.priority); }},
    {"sequence", Presence::Fallback,
     [](Source& s, CalendarEvent& e) { return read_or_default(s, e.sequence, read_i32); }},
    {"calendar", Presence::Fallback, text_or_default<&CalendarEvent::calendar>},
    {"status", Presence::Optional, opt_text<&CalendarEvent::status>},
    {"userIsOrganizer", Presence::Optional,
     [](Source& s, CalendarEvent& e) { return json::read_opt_bool(s, e.userIsOrganizer); }},
    {"organizer", Presence::Optional,
     [](Source& s, CalendarEvent& e) { return json::read_optional(s, e.organizer, read_organizer_record); }},
    {"attendees", Presence::Optional,
     [](Source& s, CalendarEvent& e) { return json::read_optional(s, e.attendees, read_attendee_records); }},
    {"recurrence", Presence::Optional,
     [](Source& s, CalendarEvent& e) { return json::read_optional(s, e.recurrence, read_recurrence); }},
    {"recurrenceId", Presence::Optional, opt_text<&CalendarEvent::recurrenceId>},
    {"alarms", Presence::Optional,
     [](Source& s, CalendarEvent& e) { return json::read_optional(s, e.alarms, read_alarms); }},
};
constexpr json::RecordSpec<CalendarEvent> kEventSpec{"struct CalendarEvent", "struct CalendarEvent with 20 elements",
                                                     kEventFields};

bool read_event(Source& s, CalendarEvent& e) { return json::read_record(s, kEventSpec, e); }

// An unset value writes no key at all, rather than a null.
void write_opt(JsonText& w, std::string_view key, const std::optional<std::string>& value) {
  if (value) w.key(key).string(*value);
}

// Required and fallback fields are written every time, optional ones only when set, so a record
// written here has the keys that read_event demands.
void write_event(JsonText& w, const CalendarEvent& e) {
  w.begin_object().key("uid").string(e.uid).key("itemUID").string(e.itemUID).key("summary").string(e.summary);
  write_opt(w, "description", e.description);
  write_opt(w, "location", e.location);
  w.key("dtStart").string(e.dtStart).key("dtEnd").string(e.dtEnd).key("allDay").boolean(e.allDay);
  write_opt(w, "busyStatus", e.busyStatus);
  write_opt(w, "accessClass", e.accessClass);
  if (e.priority) w.key("priority").number(int64_t{*e.priority});
  w.key("sequence").number(int64_t{e.sequence}).key("calendar").string(e.calendar);
  write_opt(w, "status", e.status);
  if (e.userIsOrganizer) w.key("userIsOrganizer").boolean(*e.userIsOrganizer);
  if (e.organizer) write_organizer(w.key("organizer"), *e.organizer);
  if (e.attendees) write_attendees(w.key("attendees"), *e.attendees);
  if (e.recurrence) write_recurrence(w.key("recurrence"), *e.recurrence);
  write_opt(w, "recurrenceId", e.recurrenceId);
  if (e.alarms) {
    w.key("alarms").begin_array();
    for (const auto& a : *e.alarms) {
      w.begin_object().key("action").string(a.action).key("trigger").string(a.trigger);
      write_opt(w, "description", a.description);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

// Turns empty text into an unset value, which write_event then leaves out.
std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// ---- reading the server's elements

// The attribute of that name, else the text of the first child with that tag.
std::string field_value(const ZenroElement& e, std::string_view name) {
  // The child is consulted only when the attribute is not found.
  if (auto attr = attr_opt(e, name)) return *attr;
  const ZenroElement* child = find_child(e, name);
  return child ? child->text.value_or("") : "";
}

// Looks at child elements only, unlike field_value. A missing child and a child without text both
// give the empty string.
std::string child_text(const ZenroElement& e, std::string_view tag) {
  const ZenroElement* child = find_child(e, tag);
  return child ? child->text.value_or("") : "";
}

// A dateFrom attribute makes an all-day event and takes precedence over timeFrom. With neither,
// start and end stay empty.
CalendarEvent list_item(const ZenroElement& item, std::string_view session) {
  CalendarEvent e;
  if (auto from = attr_opt(item, "dateFrom")) {
    e.dtStart = *from;
    e.dtEnd = attr_opt(item, "dateTill").value_or(*from);
    e.allDay = true;
  } else if (auto time_from = attr_opt(item, "timeFrom")) {
    e.dtStart = *time_from;
    if (auto till = attr_opt(item, "timeTill")) {
      e.dtEnd = *till;
    } else {
      // Without an end time the duration in seconds decides: a start at 23:00 on 31 January with
      // 7200 ends at 01:00 on 1 February. If the duration does not parse or end_after refuses the
      // result, the event ends when it starts.
      const auto seconds = parse_i64(attr_text(item, "duration"));
      const auto end = seconds ? end_after(e.dtStart, *seconds) : std::nullopt;
      e.dtEnd = end.value_or(e.dtStart);
    }
  }
  std::string summary;
  std::string location;
  std::string description;
  // If a tag is repeated, the last child wins, whereas field_value takes the first.
  for (const auto& child : children_of(item)) {
    if (child.tag == "summary") summary = child.text.value_or("");
    if (child.tag == "location") location = child.text.value_or("");
    if (child.tag == "description") description = child.text.value_or("");
  }
  e.summary = summary.empty() ? "(No title)" : summary;
  e.location = non_empty(location);
  e.description = non_empty(description);
  // The names cross over: the record's uid comes from the attribute itemUID, and its itemUID from
  // the attribute UID.
  e.uid = attr_text(item, "itemUID");
  e.itemUID = attr_text(item, "UID");
  const std::string recurrence = attr_text(item, "recurrence");
  // An item only tells that the event repeats, so a default RecurrenceData serves as the mark and
  // carries no rule from the server.
  if (recurrence == "yes" || recurrence == "true") e.recurrence = RecurrenceData{};
  // Set for every list item, so a missing attribute reads as false rather than unknown.
  e.userIsOrganizer = attr_text(item, "organizer") == "yes";
  if (auto busy = attr_opt(item, "busystatus")) e.busyStatus = to_upper(*busy);
  e.priority = parse_i32(attr_text(item, "priority"));
  e.sequence = parse_i32(attr_text(item, "sequence")).value_or(0);
  e.status = attr_opt(item, "status");
  e.recurrenceId = attr_opt(item, "recurrenceId");
  e.calendar = std::string(session);
  return e;
}

// An alarm without a trigger is dropped, and one without an action becomes DISPLAY. The
// initializer follows the member order of Alarm, so reordering that struct would mix up the texts.
std::optional<Alarm> read_valarm(const ZenroElement& valarm) {
  Alarm a{child_text(valarm, "action"), child_text(valarm, "trigger"), non_empty(child_text(valarm, "description"))};
  if (a.trigger.empty()) return std::nullopt;
  if (a.action.empty()) a.action = "DISPLAY";
  return a;
}

CalendarEvent full_event(const ZenroElement& vevent, std::string_view session) {
  CalendarEvent e;
  // Tries the lower-case name first and the camel-case one only when that gives nothing; the end
  // is read the same way.
  e.dtStart = field_value(vevent, "dtstart");
  if (e.dtStart.empty()) e.dtStart = field_value(vevent, "dtStart");
  e.dtEnd = field_value(vevent, "dtend");
  if (e.dtEnd.empty()) e.dtEnd = field_value(vevent, "dtEnd");
  // Eight bytes are a bare date such as 20240131, while 20240131T090000 has fifteen and counts as
  // timed.
  e.allDay = e.dtStart.size() == 8;
  std::vector<EventAttendee> attendees;
  std::vector<Alarm> alarms;
  // Attendees and alarms collect in document order; of several organizers the last one stays.
  for (const auto& child : children_of(vevent)) {
    if (child.tag == "organizer") {
      e.organizer = read_organizer(child);
    } else if (child.tag == "attendee") {
      attendees.push_back(read_attendee(child));
    } else if (child.tag == "valarm") {
      if (auto alarm = read_valarm(child)) alarms.push_back(std::move(*alarm));
    }
  }
  e.recurrence = read_rule_text(field_value(vevent, "rrule"));
  e.summary = field_value(vevent, "summary");
  if (e.summary.empty()) e.summary = "(No title)";
  e.description = non_empty(field_value(vevent, "description"));
  e.location = non_empty(field_value(vevent, "location"));
  e.uid = field_value(vevent, "uid");
  e.busyStatus = non_empty(to_upper(field_value(vevent, "busystatus")));
  e.accessClass = non_empty(field_value(vevent, "class"));
  e.priority = parse_i32(field_value(vevent, "priority"));
  e.sequence = parse_i32(field_value(vevent, "sequence")).value_or(0);
  e.status = non_empty(field_value(vevent, "status"));
  e.calendar = std::string(session);
  // Empty lists stay unset, so that the written record has no attendees or alarms key instead of
  // an empty array.
  if (!attendees.empty()) e.attendees = std::move(attendees);
  if (!alarms.empty()) e.alarms = std::move(alarms);
  return e;
}

// ---- writing xCal

// The first eight characters: an all-day event's date.
std::string_view date_part(std::string_view text) {
  // Steps by whole UTF-8 characters so the cut never splits one. 20240131T090000 gives 20240131,
  // and shorter text is returned whole.
  size_t pos = 0;
  for (int i = 0; i < 8 && pos < text.size(); ++i) {
    uint32_t cp = 0;
    const size_t len = decode_utf8(text, pos, cp);
    pos += len == 0 ? 1 : len;
  }
  return text.substr(0, pos);
}

// The empty xmlns takes the element out of the default namespace that the iCalendar root declares.
// Only value is escaped; tag and attrs go in as given, so attrs must be well-formed and start with
// a space.
void element(std::string& out, std::string_view tag, std::string_view attrs, std::string_view value) {
  out.append("<").append(tag).append(" xmlns=\"\"").append(attrs).append(">");
  out.append(escape_xml(value)).append("</").append(tag).append(">");
}

std::string ical_xml(const CalendarEvent& e) {
  std::string out = R"(<iCalendar xmlns="urn:ietf:params:xml:ns:xcal"><vCalendar method="PUBLISH"><vevent>)";
  if (e.organizer) append_organizer_xml(out, *e.organizer, R"( xmlns="")");
  element(out, "summary", "", e.summary);
  if (e.location) element(out, "location", "", *e.location);
  if (e.description) element(out, "description", "", *e.description);
  // An event that does not say how it occupies its time is published as BUSY.
  element(out, "busystatus", "", e.busyStatus.value_or("BUSY"));
  // Publishes the stored sequence plus one, so 0 goes out as 1. The sum is made in 64 bits because
  // the largest int32_t would overflow; the record itself is not changed.
  element(out, "sequence", "", std::to_string(int64_t{e.sequence} + 1));
  if (e.allDay) {
    // Marks both values as dates and cuts off a time part, if the record carries one.
    element(out, "dtstart", R"( value="DATE")", date_part(e.dtStart));
    element(out, "dtend", R"( value="DATE")", date_part(e.dtEnd));
  } else {
    element(out, "dtstart", "", e.dtStart);
    element(out, "dtend", "", e.dtEnd);
  }
  if (e.recurrence) {
    const std::string rule = write_rule_text(*e.recurrence);
    // A recurrence that yields no rule text gets no rrule element, rather than an empty one.
    if (!rule.empty()) element(out, "rrule", "", rule);
  }
  // value_or returns a vector by value, which the range loop keeps alive until it ends; unset
  // attendees give an empty loop.
  for (const auto& a : e.attendees.value_or(std::vector<EventAttendee>{})) {
    append_attendee_xml(out, a, R"( xmlns="")", true);
  }
  element(out, "uid", "", e.uid);
  return out.append("</vevent></vCalendar></iCalendar>");
}

std::string written(const CalendarEvent& e) {
  std::string out;
  JsonText w(out);
  write_event(w, e);
  return out;
}

}  // namespace

// Writes each item straight into the output as it is converted. The session text is stored as the
// calendar of every event, and an empty list gives "[]" just as unreadable input does.
std::string parse_calendar_events(std::string_view items_json, std::string_view session) {
  const auto items = read_zenro_elements_text(items_json);
  if (!items) return "[]";
  std::string out;
  JsonText w(out);
  w.begin_array();
  for (const auto& item : *items) write_event(w, list_item(item, session));
  w.end_array();
  return out;
}

// The session again becomes the event's calendar; "{}" stands for input that could not be read.
std::string parse_full_event(std::string_view vevent_json, std::string_view session) {
  const auto vevent = read_zenro_element_text(vevent_json);
  return vevent ? written(full_event(*vevent, session)) : "{}";
}

// The record must pass the strict reader: without uid, summary, dtStart or dtEnd, for example, the
// answer is the empty text.
std::string build_ical_xml(std::string_view event_json) {
  const auto event = json::read_text<CalendarEvent>(event_json, read_event);
  return event ? ical_xml(*event) : "";
}

}  // namespace norva::engine::calendar
