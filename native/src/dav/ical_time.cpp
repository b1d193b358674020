/*
 * Converts between iCalendar text and plain numbers: dates become day counts and date-times become
 * seconds, both from 1970-01-01. The readers check the shape of the text before turning digits
 * into numbers, and bad input gives an empty optional, not an exception. The zone conversions
 * build on the rest: they parse to seconds, look up the zone, shift by its offset and format the
 * result.
 */
#include "dav/ical_time.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <exception>

#include "core/white_space.hpp"

namespace norva::dav {

namespace {

bool all_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Checks nothing itself: callers pass at most four characters already known to be digits, so the
// int cannot overflow.
int number(std::string_view digits) {
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n;
}

std::string two(unsigned n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

const date::time_zone* find_zone(std::string_view tzid) {
  try {
    // locate_zone throws for a name it cannot find; callers get a null pointer instead. The zone
    // belongs to the library's database and must not be deleted.
    return date::locate_zone(tzid);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::optional<IcalDay> parse_ical_date(std::string_view text) {
  text = trim_white_space(text);
  // Text after the eighth digit is ignored, so a date-time such as 20240131T090000Z gives its day.
  if (text.size() < 8 || !all_digits(text.substr(0, 8))) return std::nullopt;
  date::year_month_day ymd{date::year(number(text.substr(0, 4))), date::month(number(text.substr(4, 2))),
                           date::day(number(text.substr(6, 2)))};
  // Digits alone do not make a date: 20230229 is refused here.
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days(ymd).time_since_epoch().count();
}

std::string format_ical_date(IcalDay day) {
  date::year_month_day ymd{date::sys_days(date::days(day))};
  int year = static_cast<int>(ymd.year());
  std::string out = std::to_string(year);
  out.insert(0, 4 - std::min<size_t>(4, out.size()), '0');
  return out + two(static_cast<unsigned>(ymd.month())) + two(static_cast<unsigned>(ymd.day()));
}

IcalDay last_ical_day() { return date::sys_days(date::year(9999) / date::December / 31).time_since_epoch().count(); }

int ical_weekday(IcalDay day) {
  // iso_encoding runs from Monday = 1 to Sunday = 7.
  return static_cast<int>(date::weekday(date::sys_days(date::days(day))).iso_encoding()) - 1;
}

std::optional<IcalDay> add_months(IcalDay day, int64_t months) {
  date::year_month_day ymd{date::sys_days(date::days(day))};
  // Months are counted from year 0, so January 2024 is 2024 * 12 + 0 = 24288.
  int64_t index = static_cast<int64_t>(static_cast<int>(ymd.year())) * 12 + static_cast<unsigned>(ymd.month()) - 1;
  // The first test stops a huge `months` before the addition could overflow; the second stops
  // after December 9999.
  if (months > 10000 * 12 || index + months > 9999 * 12 + 11) return std::nullopt;
  index += months;
  date::year_month target{date::year(static_cast<int>(index / 12)), date::month(static_cast<unsigned>(index % 12 + 1))};
  // From 31 January 2024, one month on gives 29 February.
  date::day last = (target / date::last).day();
  date::day wanted = ymd.day() > last ? last : ymd.day();
  return date::sys_days(target / wanted).time_since_epoch().count();
}

std::string to_ical_utc(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (digits.size() == 14) break;
    if (c >= '0' && c <= '9') digits += c;
  }
  // A bare date gets midnight: "2024-01-31" becomes 20240131T000000Z.
  digits.resize(14, '0');
  return digits.substr(0, 8) + "T" + digits.substr(8) + "Z";
}

bool is_known_zone(std::string_view tzid) { return find_zone(tzid) != nullptr; }

std::optional<int64_t> ical_time_seconds(std::string_view value) {
  if (value.ends_with('Z')) value.remove_suffix(1);
  // The length is tested first, which keeps value[8] and the fixed positions below in range.
  if (value.size() != 15 || value[8] != 'T' || !all_digits(value.substr(0, 8)) || !all_digits(value.substr(9)))
    return std::nullopt;
  auto day = parse_ical_date(value);
  if (!day) return std::nullopt;
  int hour = number(value.substr(9, 2)), minute = number(value.substr(11, 2)), second = number(value.substr(13, 2));
  // Second 60 admits a leap second; 23:59:60 counts as the first second of the next day.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return *day * 86400 + hour * 3600 + minute * 60 + second;
}

std::string format_ical_time(int64_t seconds) {
  date::sys_seconds at{std::chrono::seconds(seconds)};
  // Rounds down, not towards zero, so -1 gives 19691231T235959.
  date::sys_days day = date::floor<date::days>(at);
  date::hh_mm_ss<std::chrono::seconds> time{at - day};
  return format_ical_date(day.time_since_epoch().count()) + "T" + two(static_cast<unsigned>(time.hours().count())) +
         two(static_cast<unsigned>(time.minutes().count())) + two(static_cast<unsigned>(time.seconds().count()));
}

std::optional<std::string> zone_time_to_utc(std::string_view tzid, std::string_view local) {
  // ical_time_seconds accepts a final "Z", so a value already in UTC has to be refused here.
  if (local.ends_with('Z')) return std::nullopt;
  auto seconds = ical_time_seconds(local);
  if (!seconds) return std::nullopt;
  const date::time_zone* zone = find_zone(tzid);
  if (!zone) return std::nullopt;
  date::local_seconds at{std::chrono::seconds(*seconds)};
  // In a gap or an overlap `first` is the period before the change.
  date::local_info info = zone->get_info(at);
  int64_t utc = *seconds - info.first.offset.count();
  // The shift can leave the years 0 to 9999, which is all that format_ical_date can write.
  if (utc < -719528LL * 86400 || utc >= (last_ical_day() + 1) * 86400) return std::nullopt;
  return format_ical_time(utc) + "Z";
}

std::optional<std::string> utc_to_zone_time(std::string_view tzid, std::string_view utc) {
  if (!utc.ends_with('Z')) return std::nullopt;
  auto seconds = ical_time_seconds(utc);
  if (!seconds) return std::nullopt;
  const date::time_zone* zone = find_zone(tzid);
  if (!zone) return std::nullopt;
  date::sys_info info = zone->get_info(date::sys_seconds{std::chrono::seconds(*seconds)});
  int64_t local = *seconds + info.offset.count();
  if (local < -719528LL * 86400 || local >= (last_ical_day() + 1) * 86400) return std::nullopt;
  return format_ical_time(local);
}

}  // namespace norva::dav
