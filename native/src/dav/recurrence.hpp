// Recurring masters that the server left unexpanded, replaced by their dated
// occurrences inside the queried dates: FREQ DAILY, WEEKLY, MONTHLY and
// YEARLY with INTERVAL, COUNT, UNTIL and (weekly) BYDAY, less the master's
// EXDATE dates and the instances that override it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/caldav_event.hpp"
#include "dav/ical_time.hpp"

namespace norva::dav {

// The date of the first RECURRENCE-ID of the event's text.
std::optional<IcalDay> recurrence_id_date(std::string_view ical);

// Weekdays of a BYDAY value (Monday = 0); ordinals are ignored.
std::vector<int> parse_byday(std::string_view value);

// From the first "T" on; empty without one.
std::string time_suffix(std::string_view value);

// `start_bound` and `end_bound` are the query's UTC bounds.
std::vector<records::CalDavEvent> expand_recurrences(std::vector<records::CalDavEvent> events,
                                                     std::string_view start_bound, std::string_view end_bound);

}  // namespace norva::dav
