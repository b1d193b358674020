// Dates and times of iCalendar values: reading dates, the UTC bounds of an
// event query, and local times of named zones turned into UTC. The zone
// database is Debian's tzdata, read through Howard Hinnant's date/tz.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norva::dav {

// Days since 1970-01-01 (negative before it).
using IcalDay = int64_t;

// The first eight characters of the trimmed text as a valid YYYYMMDD date.
std::optional<IcalDay> parse_ical_date(std::string_view text);
// YYYYMMDD; only for days of years 0 to 9999.
std::string format_ical_date(IcalDay day);
// The last day whose date can be written in eight digits (9999-12-31).
IcalDay last_ical_day();
// Monday = 0 ... Sunday = 6.
int ical_weekday(IcalDay day);
// The date `months` months after the month of `day`, on its day of month or
// the last day of a shorter month; none past the year 9999.
std::optional<IcalDay> add_months(IcalDay day, int64_t months);

// The first 14 digits of the text (padded with 0) as YYYYMMDDTHHMMSSZ.
std::string to_ical_utc(std::string_view text);

// Whether the zone database knows `tzid`.
bool is_known_zone(std::string_view tzid);

// A local date-time YYYYMMDDTHHMMSS of the zone `tzid` as UTC
// (YYYYMMDDTHHMMSSZ). A time that falls in a gap or an overlap of the zone
// takes the offset that held before the change. None for an unknown zone or
// a value of another form.
std::optional<std::string> zone_time_to_utc(std::string_view tzid, std::string_view local);

// A UTC date-time YYYYMMDDTHHMMSSZ as the local YYYYMMDDTHHMMSS of `tzid`;
// none for an unknown zone or a value of another form.
std::optional<std::string> utc_to_zone_time(std::string_view tzid, std::string_view utc);

// YYYYMMDDTHHMMSS, with or without a final "Z", as seconds since 1970 read
// on the UTC scale; none for any other form.
std::optional<int64_t> ical_time_seconds(std::string_view value);
// The reverse, without a "Z"; only for years 0 to 9999.
std::string format_ical_time(int64_t seconds);

}  // namespace norva::dav
