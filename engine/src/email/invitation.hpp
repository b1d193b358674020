// Calendar invitations and task requests carried in a message (a
// "text/calendar" part the server hands over parsed), and the members of a
// contact group message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "element/zenro_element.hpp"
#include "utils/json_text.hpp"

namespace norva::engine {

struct CalendarPerson {
  std::string email;
  std::optional<std::string> name;
  std::optional<std::string> partstat;  // attendees only
};

struct CalendarAttachmentPart {
  std::string partId;
  std::optional<std::string> name;
  std::optional<uint64_t> size;
};

struct ICalendarRequest {
  std::string type;
  std::string method;
  std::string uid;
  std::string summary;
  std::optional<int32_t> percentComplete;
  std::optional<int32_t> priority;
  std::optional<std::string> dtStart, dtEnd, due, location, description, status;
  std::optional<CalendarPerson> organizer;
  std::vector<CalendarPerson> attendees;
  std::string iCalendarXml;
  std::vector<CalendarAttachmentPart> attachmentParts;
};

// The first request in the tree, depth first; `root` itself has no parent.
std::optional<ICalendarRequest> find_calendar_request(const ZenroElement& root);

void write_calendar_request(JsonText& w, const ICalendarRequest& request);

std::string extract_icalendar_request(std::string_view element_json);
std::string extract_group_members(std::string_view element_json);

}  // namespace norva::engine
