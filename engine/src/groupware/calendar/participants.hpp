// The organizer and the attendees of an event or a task, as the calendar XML
// carries them and as the front end's records carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/source.hpp"
#include "element/zenro_element.hpp"
#include "utils/json_text.hpp"

namespace norva::engine::calendar {

struct EventOrganizer {
  std::optional<std::string> name;
  std::string contact;
};

struct EventAttendee {
  std::string email;
  std::optional<std::string> name, role, partstat;
  std::optional<bool> rsvp;
};

// The address without every leading "MAILTO:" and then every leading
// "mailto:"; other mixtures of case stay.
std::string strip_mailto(std::string_view text);

EventOrganizer read_organizer(const ZenroElement& e);
EventAttendee read_attendee(const ZenroElement& e);

// The records: `contact` and `email` required, the rest optional.
bool read_organizer_record(json::Source& s, EventOrganizer& out);
bool read_attendee_records(json::Source& s, std::vector<EventAttendee>& out);

void write_organizer(JsonText& w, const EventOrganizer& o);
void write_attendees(JsonText& w, const std::vector<EventAttendee>& list);

// The XML of one person. `attrs` goes right after the tag name (the event
// writer's ` xmlns=""`); an attendee without `rsvp` is written with
// `rsvp_default`. Every value is escaped.
void append_organizer_xml(std::string& out, const EventOrganizer& o, std::string_view attrs);
void append_attendee_xml(std::string& out, const EventAttendee& a, std::string_view attrs, bool rsvp_default);

}  // namespace norva::engine::calendar
