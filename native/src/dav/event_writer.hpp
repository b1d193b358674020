// One event as the iCalendar text uploaded to a CalDAV server: a VCALENDAR
// holding one VEVENT, text values escaped, lines folded, CR LF line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/caldav_event.hpp"

namespace norva::dav {

// Double quotes removed (and CR and LF, which would end the line); quoted
// when the value holds a comma, a colon or a semicolon.
std::string quote_param_value(std::string_view value);

// "ATTENDEE" or "ORGANIZER" with its CN when named, `params` (each with its
// leading ";") and the mailto address.
std::string address_line(std::string_view property, const records::MailAddress& address, std::string_view params = {});

// The VEVENT's properties, unfolded; `now` (Unix seconds) is the DTSTAMP.
std::vector<std::string> vevent_properties(const records::CalDavEvent& event, int64_t now);

std::string build_vevent_ics(const records::CalDavEvent& event, int64_t now);

}  // namespace norva::dav
