// Calendar events between the server's calendar XML and the front end's
// records: the short items of an event list, a full event, and the xCal
// document that publishes an event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "groupware/calendar/participants.hpp"
#include "groupware/calendar/recurrence.hpp"

namespace norva::engine::calendar {

struct Alarm {
  std::string action;
  std::string trigger;
  std::optional<std::string> description;
};

struct CalendarEvent {
  std::string uid, itemUID, summary;
  std::optional<std::string> description, location;
  std::string dtStart, dtEnd;
  bool allDay = false;
  std::optional<std::string> busyStatus, accessClass;
  std::optional<int32_t> priority;
  int32_t sequence = 0;
  std::string calendar;
  std::optional<std::string> status;
  std::optional<bool> userIsOrganizer;
  std::optional<EventOrganizer> organizer;
  std::optional<std::vector<EventAttendee>> attendees;
  std::optional<RecurrenceData> recurrence;
  std::optional<std::string> recurrenceId;
  std::optional<std::vector<Alarm>> alarms;
};

// The exports: list items to a JSON list ("[]" when unreadable), a `vevent`
// element to one JSON record ("{}"), a record to xCal (the empty text).
std::string parse_calendar_events(std::string_view items_json, std::string_view session);
std::string parse_full_event(std::string_view vevent_json, std::string_view session);
std::string build_ical_xml(std::string_view event_json);

}  // namespace norva::engine::calendar
