/*
 * Turns each recurring master event into separate dated events. expand_recurrences first notes
 * which dates are overridden, then reads a master's rule, start and excluded dates from its fields
 * and raw text. candidates produces plain day numbers, to which the master's time of day is put
 * back. When the start has a known zone, the days are worked out in local time and each occurrence
 * is converted to UTC afterwards.
 */
#include "dav/recurrence.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_set>

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"
#include "dav/content_line.hpp"

namespace norva::dav {

namespace {

// Every kind of rule stops after this many steps.
constexpr int64_t kMaxSteps = 10001;
// An interval this large already leaves the writable dates (year 9999) on
// its second step; capping it keeps the arithmetic in range.
constexpr int64_t kMaxInterval = 4'000'000;

// `freq` is upper-cased and empty when the rule has none. An absent or unreadable COUNT or UNTIL
// is left empty and sets no limit. `byday` keeps the written order and any duplicates.
struct Rule {
  std::string freq;
  std::optional<uint64_t> count;
  std::optional<IcalDay> until;
  std::vector<int> byday;
  int64_t interval = 1;
};

std::optional<uint64_t> parse_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so n * 10 + digit cannot wrap; a number too large for 64 bits
    // gives none.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// The result is always at least 1: empty, malformed, zero and negative texts all give 1, so every
// step of a rule moves forward.
int64_t parse_interval(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 1;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
    // Capping after each digit keeps n * 10 small however long the text is.
    n = std::min<int64_t>(n * 10 + (c - '0'), kMaxInterval);
  }
  return negative || n < 1 ? 1 : n;
}

Rule parse_rule(std::string_view value) {
  Rule rule;
  for (const std::string& piece : split_unquoted(value, ';')) {
    size_t eq = piece.find('=');
    // Without a "=", find gives npos and the whole piece becomes the key, with an empty argument.
    std::string key = ascii_upper(std::string(trim_white_space(std::string_view(piece).substr(0, eq))));
    std::string arg =
        eq == std::string::npos ? std::string() : std::string(trim_white_space(std::string_view(piece).substr(eq + 1)));
    if (key == "FREQ") {
      rule.freq = ascii_upper(arg);
    } else if (key == "COUNT") {
      rule.count = parse_count(arg);
    } else if (key == "UNTIL") {
      rule.until = parse_ical_date(arg);
    } else if (key == "BYDAY") {
      rule.byday = parse_byday(arg);
    } else if (key == "INTERVAL") {
      rule.interval = parse_interval(arg);
    }
  }
  return rule;
}

// Only whole days are kept: an EXDATE of 20240305T090000 excludes 5 March whatever the time.
// Reading stops at the end of the first event in the text.
std::unordered_set<IcalDay> excluded_dates(std::string_view ical) {
  std::unordered_set<IcalDay> out;
  for (const std::string& raw : unfold_lines(ical)) {
    ContentLine line = parse_content_line(raw);
    if (line.name == "END" && line.value == "VEVENT") break;
    if (line.name != "EXDATE") continue;
    for (const std::string& piece : split_unquoted(line.value, ',')) {
      if (auto day = parse_ical_date(piece)) out.insert(*day);
    }
  }
  return out;
}

// The candidate dates of one master, in generation order.
std::vector<IcalDay> candidates(const Rule& rule, IcalDay first, IcalDay range_start, IcalDay range_end) {
  std::vector<IcalDay> out;
  // UNTIL is compared by day and is inclusive; its time of day plays no part.
  auto past_until = [&](IcalDay d) { return rule.until && d > *rule.until; };
  if (rule.freq == "DAILY") {
    // Steps are counted from the master's start and not from the range, so dates before the range
    // use up COUNT. With COUNT=3 from 1 March and a range from 3 March, only k = 2 yields a date.
    for (int64_t k = 0; k < kMaxSteps; ++k) {
      IcalDay d = first + k * rule.interval;
      if (d > range_end || past_until(d) || (rule.count && static_cast<uint64_t>(k) >= *rule.count)) break;
      if (d >= range_start) out.push_back(d);
    }
  } else if (rule.freq == "WEEKLY") {
    std::vector<int> days = rule.byday;
    // Sorted days make the dates rise, so the first one past UNTIL can end the search. Removing
    // duplicates keeps BYDAY=MO,MO from counting twice.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    if (days.empty()) days.push_back(ical_weekday(first));
    // The Monday of the first week, from which INTERVAL counts whole weeks.
    const IcalDay week_zero = first - ical_weekday(first);
    uint64_t n = 0;
    for (int64_t w = 0; w < kMaxSteps; ++w) {
      IcalDay monday = week_zero + w * rule.interval * 7;
      if (monday > range_end) break;
      for (int weekday : days) {
        IcalDay d = monday + weekday;
        // Days before the start do not count. With a Wednesday start, BYDAY=MO,WE and COUNT=3, the
        // first Monday is skipped and the three are Wednesday, Monday, Wednesday.
        if (d < first) continue;
        if (past_until(d)) return out;
        ++n;
        if (rule.count && n > *rule.count) return out;
        // The Monday may lie inside the range while a later day of its week does not.
        if (d >= range_start && d <= range_end) out.push_back(d);
      }
    }
  } else if (rule.freq == "MONTHLY" || rule.freq == "YEARLY") {
    const int64_t step = rule.freq == "MONTHLY" ? rule.interval : 12 * rule.interval;
    for (int64_t i = 0; i < kMaxSteps; ++i) {
      // Each date is computed from the first, not the previous one, so 31 January gives 29
      // February in a leap year and then 31 March again.
      std::optional<IcalDay> d = i == 0 ? std::optional<IcalDay>(first) : add_months(first, i * step);
      if (!d) break;  // past the year 9999
      if (*d > range_end || past_until(*d) || (rule.count && static_cast<uint64_t>(i) >= *rule.count)) break;
      if (*d >= range_start) out.push_back(*d);
    }
  }
  return out;
}

// DTSTART or DTEND as written: a local time of a zone the database knows.
struct ZonedTime {
  std::string tzid;
  std::string local;
};

// The master's start and end as written, when its start is a zoned local
// time: its occurrences are then generated on local dates and times.
struct ZonedMaster {
  ZonedTime start;
  std::optional<ZonedTime> end;
};

std::optional<ZonedMaster> zoned_master(std::string_view ical) {
  // A later line replaces an earlier one, so a DTSTART inside a time zone block that stands before
  // the event is overwritten by the event's own.
  std::optional<ZonedTime> start;
  std::optional<ZonedTime> end;
  for (const std::string& raw : unfold_lines(ical)) {
    ContentLine line = parse_content_line(raw);
    if (line.name == "END" && line.value == "VEVENT") break;
    if (line.name != "DTSTART" && line.name != "DTEND") continue;
    auto tzid = line.params.find("TZID");
    std::optional<ZonedTime> zoned;
    // The converted value is not used; the call proves that the zone is known and the text is a
    // valid local time.
    if (tzid != line.params.end() && zone_time_to_utc(tzid->second, line.value)) {
      zoned = ZonedTime{tzid->second, line.value};
    }
    (line.name == "DTSTART" ? start : end) = zoned;
  }
  if (!start) return std::nullopt;
  return ZonedMaster{*start, end};
}

// Text without a zone, or that cannot be converted, is returned as it is.
std::string in_utc(const std::optional<ZonedTime>& zone, const std::string& local) {
  if (!zone) return local;
  return zone_time_to_utc(zone->tzid, local).value_or(local);
}

struct Override {
  std::string uid;
  IcalDay day;
  // Orders by uid and then day, as std::set needs.
  bool operator<(const Override& other) const { return std::tie(uid, day) < std::tie(other.uid, other.day); }
};

}  // namespace

// None can mean that there is no RECURRENCE-ID in the first event or that its date is unreadable.
std::optional<IcalDay> recurrence_id_date(std::string_view ical) {
  for (const std::string& raw : unfold_lines(ical)) {
    ContentLine line = parse_content_line(raw);
    if (line.name == "RECURRENCE-ID") return parse_ical_date(line.value);
    if (line.name == "END" && line.value == "VEVENT") break;
  }
  return std::nullopt;
}

std::vector<int> parse_byday(std::string_view value) {
  static constexpr const char* kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  std::vector<int> out;
  for (const std::string& piece : split_unquoted(value, ',')) {
    std::string code = ascii_upper(std::string(trim_white_space(piece)));
    if (code.size() < 2) continue;
    // The last two letters are the weekday: "2MO" and "-1FR" become MO and FR. Other codes match
    // nothing and are skipped.
    code = code.substr(code.size() - 2);
    for (int day = 0; day < 7; ++day) {
      if (code == kDays[day]) out.push_back(day);
    }
  }
  return out;
}

std::string time_suffix(std::string_view value) {
  size_t t = value.find('T');
  return t == std::string_view::npos ? std::string() : std::string(value.substr(t));
}

std::vector<records::CalDavEvent> expand_recurrences(std::vector<records::CalDavEvent> events,
                                                     std::string_view start_bound, std::string_view end_bound) {
  auto range_start = parse_ical_date(start_bound);
  auto range_end = parse_ical_date(end_bound);
  if (!range_start || !range_end) return events;
  // Collected from the whole list before anything is expanded, since an override may stand after
  // its master.
  std::set<Override> overrides;
  for (const auto& event : events) {
    if (auto day = recurrence_id_date(event.ical_raw)) overrides.insert({event.uid, *day});
  }
  std::vector<records::CalDavEvent> out;
  for (auto& event : events) {
    // Single events and overrides pass through unchanged, without a range check.
    if (!event.recurrence || event.recurrence->empty() || recurrence_id_date(event.ical_raw)) {
      out.push_back(std::move(event));
      continue;
    }
    Rule rule = parse_rule(*event.recurrence);
    const auto zoned = zoned_master(event.ical_raw);
    // Counting in UTC could pick the wrong day: 01:00 local at two hours ahead of UTC is 23:00 on
    // the day before.
    const std::string start = zoned ? zoned->start.local : event.start;
    const std::string end = zoned && zoned->end ? zoned->end->local : event.end;
    auto first = parse_ical_date(start);
    if (rule.freq.empty() || !first) {
      out.push_back(std::move(event));
      continue;
    }
    const std::string start_suffix = time_suffix(start);
    const std::string end_suffix = time_suffix(end);
    const auto end_day = parse_ical_date(end);
    // Whole days from start to end. An event from 5 March 22:00 to 6 March 02:00 has span 1, so
    // its occurrence on 12 March ends on the 13th.
    const int64_t span = end_day && *end_day > *first ? *end_day - *first : 0;
    const auto excluded = excluded_dates(event.ical_raw);
    for (IcalDay d : candidates(rule, *first, *range_start, *range_end)) {
      if (excluded.count(d) || overrides.count({event.uid, d})) continue;
      records::CalDavEvent occurrence = event;
      // A zoned master's times are local: each occurrence takes the zone's
      // offset of its own date.
      const std::optional<ZonedTime> start_zone = zoned ? std::optional<ZonedTime>(zoned->start) : std::nullopt;
      const std::optional<ZonedTime> end_zone = zoned ? zoned->end : std::nullopt;
      occurrence.start = in_utc(start_zone, format_ical_date(d) + start_suffix);
      occurrence.end = end.empty() ? std::string() : in_utc(end_zone, format_ical_date(d + span) + end_suffix);
      // An occurrence is a single event; with the rule left in, it would be expanded again by
      // another pass.
      occurrence.recurrence.reset();
      out.push_back(std::move(occurrence));
    }
  }
  return out;
}

}  // namespace norva::dav
