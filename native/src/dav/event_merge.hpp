// A changed event written over the calendar object the server holds: the
// master VEVENT's modelled properties are replaced and everything else (the
// zones, overriding instances, alarms, unmodelled properties, attendees'
// other parameters) stays. A repeating series keeps its first date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/records/caldav_event.hpp"
#include "core/result.hpp"

namespace norva::dav {

// `stored` is the object as downloaded; `event.uid` is already the one to
// write; `now` (Unix seconds) is the DTSTAMP. An error when a change
// without its rule would move the series.
Result<std::string> merge_event_into(std::string_view stored, const records::CalDavEvent& event, int64_t now);

}  // namespace norva::dav
