// Calendar objects of a calendar-query answer read into events: the VEVENT
// blocks of each object, and each block's properties with its attendees,
// organizer and attachments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/caldav_event.hpp"

namespace norva::dav {

// The VEVENT blocks of one calendar object, each its lines joined by LF;
// the whole object when it holds none.
std::vector<std::string> split_vevent_blocks(std::string_view object);

// The event of one block; none without a UID or a DTSTART. A DTSTART or
// DTEND written as a local time of a known zone comes out in UTC.
std::optional<records::CalDavEvent> parse_vevent(std::string_view block, const std::string& calendar_id);

// Every event of a multi-status answer, in response and block order.
std::vector<records::CalDavEvent> read_calendar_objects(std::string_view multistatus, const std::string& calendar_id);

}  // namespace norva::dav
