// An event of an external CalDAV (or Google) calendar as it crosses the IPC
// boundary; the native side never stores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/records/mail_address.hpp"
#include "core/result.hpp"

namespace norva::records {

struct EventAttachment {
  std::string filename;
  std::string mime_type;
  std::string url;            // empty when carried inline
  std::string inline_base64;  // empty when referred to by `url`
  uint64_t size = 0;

  bool operator==(const EventAttachment&) const = default;
};

struct CalDavEvent {
  std::string uid;
  std::string calendar_id;
  std::string summary;
  std::string description;
  std::string location;
  // iCalendar basic forms, carried unchecked: "20240305T090000Z",
  // "20240305T090000" (local) or "20240305".
  std::string start;
  std::string end;
  bool all_day = false;
  std::optional<std::string> recurrence;  // RRULE value
  std::vector<MailAddress> attendees;
  std::optional<MailAddress> organizer;
  std::string status;
  std::optional<std::string> color;
  std::vector<EventAttachment> attachments;
  std::string ical_raw;

  bool operator==(const CalDavEvent&) const = default;
};

bool read_event_attachment(json::Source& s, EventAttachment& out);
bool read_cal_dav_event(json::Source& s, CalDavEvent& out);

Result<CalDavEvent> deserialize_cal_dav_event(const json::Value& value);

void put_event_attachment_list_entry(json::Value& obj, const std::vector<EventAttachment>& attachments);

// Value builder: all 15 members, none left out.
json::Value cal_dav_event_to_json(const CalDavEvent& event);
json::Value cal_dav_event_list_to_json(const std::vector<CalDavEvent>& events);

}  // namespace norva::records
