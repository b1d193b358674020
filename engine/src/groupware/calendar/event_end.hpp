// The end of an event that the server gives as a start and a duration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norva::engine::calendar {

// `start` (a protocol date or date-time, read as the date reader reads it)
// plus `seconds`, carried through the Gregorian calendar and written as a
// date-time. A start with an impossible date is carried the same way (month
// 13 is January of the next year, 31 February the 3rd or 2nd of March). None
// when the end falls outside the years 0 to 9999, which four digits hold.
std::optional<std::string> end_after(std::string_view start, int64_t seconds);

}  // namespace norva::engine::calendar
