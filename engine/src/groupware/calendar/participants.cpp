/*
 * Converts the people of an event between calendar XML elements, structs and JSON records. Reading
 * an element drops the "mailto:" prefix, and writing an attendee's XML puts it back. The field
 * tables drive JSON reading while JSON writing is coded by hand, so a new field has to go into the
 * table, the element count in its spec, the writer and the XML functions. An absent optional stays
 * absent through reading and JSON writing; the attendee XML is where defaults replace it.
 */
#include "groupware/calendar/participants.hpp"

#include "core/json/record.hpp"
#include "element/xml_escape.hpp"

namespace norva::engine::calendar {

namespace {

using json::Presence;
using json::Source;

constexpr json::Field<EventOrganizer> kOrganizerFields[] = {
    {"name", Presence::Optional, [](Source& s, EventOrganizer& o) { return json::read_opt_str(s, o.name); }},
    {"contact", Presence::Required, [](Source& s, EventOrganizer& o) { return json::read_str(s, o.contact); }},
};
constexpr json::RecordSpec<EventOrganizer> kOrganizerSpec{"struct EventOrganizer",
                                                          "struct EventOrganizer with 2 elements", kOrganizerFields};

constexpr json::Field<EventAttendee> kAttendeeFields[] = {
    {"email", Presence::Required, [](Source& s, EventAttendee& a) { return json::read_str(s, a.email); }},
    {"name", Presence::Optional, [](Source& s, EventAttendee& a) { return json::read_opt_str(s, a.name); }},
    {"role", Presence::Optional, [](Source& s, EventAttendee& a) { return json::read_opt_str(s, a.role); }},
    {"partstat", Presence::Optional, [](Source& s, EventAttendee& a) { return json::read_opt_str(s, a.partstat); }},
    {"rsvp", Presence::Optional, [](Source& s, EventAttendee& a) { return json::read_opt_bool(s, a.rsvp); }},
};
constexpr json::RecordSpec<EventAttendee> kAttendeeSpec{"struct EventAttendee", "struct EventAttendee with 5 elements",
                                                        kAttendeeFields};

bool read_attendee_record(Source& s, EventAttendee& a) { return json::read_record(s, kAttendeeSpec, a); }

}  // namespace

// The upper-case loop runs to its end before the lower-case one starts, so "MAILTO:mailto:a@b"
// becomes "a@b".
std::string strip_mailto(std::string_view text) {
  while (text.starts_with("MAILTO:")) text.remove_prefix(7);
  while (text.starts_with("mailto:")) text.remove_prefix(7);
  return std::string(text);
}

// The initialiser is positional and follows the member order of EventOrganizer: name, then
// contact.
EventOrganizer read_organizer(const ZenroElement& e) { return {attr_opt(e, "CN"), strip_mailto(e.text.value_or(""))}; }

EventAttendee read_attendee(const ZenroElement& e) {
  // Name, role and partstat share one type, so the compiler would not notice if two of them
  // changed places here.
  EventAttendee a{strip_mailto(e.text.value_or("")), attr_opt(e, "CN"), attr_opt(e, "ROLE"), attr_opt(e, "PARTSTAT"),
                  std::nullopt};
  // Keeps three states: no attribute leaves `rsvp` empty, "TRUE" gives true, and other text,
  // "true" included, gives false.
  if (const auto rsvp = attr_opt(e, "RSVP")) a.rsvp = *rsvp == "TRUE";
  return a;
}

bool read_organizer_record(Source& s, EventOrganizer& out) { return json::read_record(s, kOrganizerSpec, out); }

bool read_attendee_records(Source& s, std::vector<EventAttendee>& out) {
  return json::read_list(s, out, read_attendee_record);
}

void write_organizer(JsonText& w, const EventOrganizer& o) {
  w.begin_object();
  if (o.name) w.key("name").string(*o.name);
  w.key("contact").string(o.contact).end_object();
}

void write_attendees(JsonText& w, const std::vector<EventAttendee>& list) {
  w.begin_array();
  for (const auto& a : list) {
    w.begin_object().key("email").string(a.email);
    if (a.name) w.key("name").string(*a.name);
    if (a.role) w.key("role").string(*a.role);
    if (a.partstat) w.key("partstat").string(*a.partstat);
    if (a.rsvp) w.key("rsvp").boolean(*a.rsvp);
    w.end_object();
  }
  w.end_array();
}

void append_organizer_xml(std::string& out, const EventOrganizer& o, std::string_view attrs) {
  out.append("<organizer").append(attrs);
  // Without a name the CN attribute is left out, whereas an attendee's CN falls back to the
  // address.
  if (o.name) out.append(" CN=\"").append(escape_xml(*o.name)).append("\"");
  out.append(">").append(escape_xml(o.contact)).append("</organizer>");
}

// With the e-mail a@b alone and `rsvp_default` true, the attributes come out as CN "a@b", ROLE
// "REQ-PARTICIPANT", RSVP "TRUE" and PARTSTAT "NEEDS-ACTION".
void append_attendee_xml(std::string& out, const EventAttendee& a, std::string_view attrs, bool rsvp_default) {
  out.append("<attendee").append(attrs);
  out.append(" CN=\"").append(escape_xml(a.name.value_or(a.email)));
  out.append("\" ROLE=\"").append(escape_xml(a.role.value_or("REQ-PARTICIPANT")));
  out.append("\" RSVP=\"").append(a.rsvp.value_or(rsvp_default) ? "TRUE" : "FALSE");
  out.append("\" PARTSTAT=\"").append(escape_xml(a.partstat.value_or("NEEDS-ACTION")));
  // The struct holds the bare address, so the prefix is added here and taken off again by
  // `read_attendee`.
  out.append("\">MAILTO:").append(escape_xml(a.email)).append("</attendee>");
}

}  // namespace norva::engine::calendar
