/*
 * Finds the end of an event by turning its start into seconds since 1970, adding the duration and
 * splitting the sum back into date and time.
 */
#include "groupware/calendar/event_end.hpp"

#include <chrono>

#include "utils/zenro_date.hpp"

namespace norva::engine::calendar {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr int64_t kDay = 86400;

// C++ division rounds toward zero; rounding down keeps times before 1970 right: -1 second is day
// -1, second 86399.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

int64_t day_number(int64_t y, int64_t m) {
  // Months past December or before January move the year.
  const int64_t months = y * 12 + m - 1;
  // Month 13 of 2024 becomes January 2025, month 0 December 2023.
  const int64_t y0 = floor_div(months, 12);
  const auto first = year(static_cast<int>(y0)) / month(static_cast<unsigned>(months - y0 * 12 + 1)) / day(1);
  return sys_days(first).time_since_epoch().count();
}

}  // namespace

// A day past the month's end runs on into the next month. Negative durations work too.
std::optional<std::string> end_after(std::string_view start, int64_t seconds) {
  const ZenroDateParts p = parse_zenro_date(start);
  // The parts are at most four and two digits, so this cannot overflow.
  const int64_t from =
      (day_number(p.year, p.month) + p.day - 1) * kDay + int64_t{p.hour} * 3600 + int64_t{p.min} * 60 + p.sec;
  int64_t to = 0;
  if (__builtin_add_overflow(from, seconds, &to)) return std::nullopt;
  const int64_t end_day = floor_div(to, kDay);
  // Keeps the year between 0 and 9999, and the narrowing casts below within range.
  if (end_day < day_number(0, 1) || end_day >= day_number(10000, 1)) return std::nullopt;
  const int64_t second_of_day = to - end_day * kDay;
  const year_month_day date{sys_days(days(end_day))};
  return format_zenro_date(static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                           static_cast<unsigned>(date.day()), static_cast<uint32_t>(second_of_day / 3600),
                           static_cast<uint32_t>(second_of_day / 60 % 60), static_cast<uint32_t>(second_of_day % 60));
}

}  // namespace norva::engine::calendar
