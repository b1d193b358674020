// The JSON of Google's Calendar API v3 as the calendar side reads and writes
// it: time texts both ways, calendars and events read into the shapes the
// CalDAV side gives, and the event written for a create or overlaid on the
// stored one for a change.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/records/caldav_event.hpp"
#include "core/result.hpp"
#include "dav/backends.hpp"

namespace norva::dav {

// The first 14 digits as YYYY-MM-DDTHH:MM:SSZ; 1970-01-01T00:00:00Z with fewer.
std::string ical_to_rfc3339(std::string_view text);
// A complete RFC 3339 date-time in UTC as YYYYMMDDTHHMMSSZ; any other text
// as `to_ical_utc` reads it.
std::string rfc3339_to_ical_utc(std::string_view text);
// {"date": "YYYY-MM-DD"} for an all-day time, else {"dateTime": ...}.
json::Value google_time_json(std::string_view text, bool all_day);

// The palette colour of a colorId "1" to "11"; none for any other.
std::optional<std::string> google_palette_color(const json::Value& color_id);

// One calendarList entry; none without a usable id.
std::optional<CalendarInfo> google_calendar_info(const json::Value& item);
// One events-list item of `calendar_id`; none when it is cancelled or lacks
// its times or its uid.
std::optional<records::CalDavEvent> google_event_from_json(const json::Value& item, const std::string& calendar_id);

// The members a new event is sent with.
json::Value google_event_json(const records::CalDavEvent& event);

// The stored Google event with the members `google_event_json` writes taken
// from `event`, everything else kept (Google replaces a whole event on PUT).
// A change without a rule dated away from a series' first date is refused.
Result<json::Value> overlay_google_event(json::Value stored, const records::CalDavEvent& event);

}  // namespace norva::dav
