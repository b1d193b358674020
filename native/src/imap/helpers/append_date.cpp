/*
 * Turns the Date field of a raw message into a quoted IMAP date-time. The header is cut from the
 * start of the message, the first Date field is unfolded into one string, and a cursor-based
 * reader parses and checks it from left to right. A missing, malformed or impossible date gives
 * nullopt, not a guess.
 */
#include "imap/helpers/append_date.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "imap/helpers/utf8.hpp"

namespace norva::imap {

namespace {

// The position is the month less one, as `find` returns it; hence the `+ 1` where a calendar month
// is needed.
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts at Sunday so that positions agree with `weekday_of`.
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A small reader of RFC 2822 date-times, obsolete zone names included.
class DateReader {
 public:
  explicit DateReader(std::string_view s) : s_(s) {}

  // Reads the fields in order and checks ranges at the end, when month and year are both known. "5
  // Mar 24 09:07 EST" becomes "05-Mar-2024 09:07:00 -0500", with the double quotes part of the
  // result; missing seconds count as 0.
  std::optional<std::string> read() {
    skip_space();
    std::optional<int> weekday;
    if (peek_alpha()) {
      std::string_view word = word_of_letters();
      auto day = find(kDays, word);
      if (!day) return std::nullopt;
      weekday = *day;
      skip_space();
      if (!eat(',')) return std::nullopt;
      skip_space();
    }
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    size_t year_digits = 0;
    if (!number(day, 1, 2)) return std::nullopt;
    skip_space();
    auto month = find(kMonths, word_of_letters());
    if (!month) return std::nullopt;
    skip_space();
    size_t start = pos_;
    if (!number(year, 2, 4)) return std::nullopt;
    year_digits = pos_ - start;
    // Short years: 49 becomes 2049, 50 becomes 1950, and a three-digit 103 becomes 2003.
    if (year_digits == 2) year += year < 50 ? 2000 : 1900;
    if (year_digits == 3) year += 1900;
    skip_space();
    if (!number(hour, 2, 2) || !eat(':') || !number(minute, 2, 2)) return std::nullopt;
    if (eat(':') && !number(second, 2, 2)) return std::nullopt;
    skip_space();
    std::optional<int> offset = zone();
    if (!offset) return std::nullopt;
    skip_space();
    if (eat('(')) {  // a trailing comment such as "(CET)"
      size_t close = s_.find(')', pos_);
      if (close == std::string_view::npos) return std::nullopt;
      pos_ = close + 1;
      skip_space();
    }
    // Text left over after the zone and one comment rejects the date.
    if (pos_ != s_.size()) return std::nullopt;
    // Second 60 is allowed for leap seconds.
    if (day < 1 || day > days_in(*month + 1, year) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    if (weekday && *weekday != weekday_of(year, *month + 1, day)) return std::nullopt;

    char out[64];
    // The sign is printed separately, so the division works on the absolute value: -330 gives 330,
    // then 5 and 30, printed as -0530.
    int zone_abs = *offset < 0 ? -*offset : *offset;
    std::snprintf(out, sizeof out, "\"%02d-%s-%04d %02d:%02d:%02d %c%02d%02d\"", day, kMonths[*month], year, hour,
                  minute, second, *offset < 0 ? '-' : '+', zone_abs / 60, zone_abs % 60);
    return std::string(out);
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;

  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
  }
  bool eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool peek_alpha() const { return pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_])); }
  std::string_view word_of_letters() {
    size_t start = pos_;
    while (peek_alpha()) ++pos_;
    return s_.substr(start, pos_ - start);
  }
  // Stops at `max_digits` even if more digits follow, which lets `zone` split "0530" into 05 and
  // 30. On failure the cursor stays past the digits it consumed.
  bool number(int& out, size_t min_digits, size_t max_digits) {
    size_t start = pos_;
    out = 0;
    while (pos_ < s_.size() && pos_ - start < max_digits && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      out = out * 10 + (s_[pos_++] - '0');
    }
    return pos_ - start >= min_digits;
  }
  template <size_t N>
  static std::optional<int> find(const std::array<const char*, N>& names, std::string_view word) {
    for (size_t i = 0; i < N; ++i) {
      if (iequals(names[i], word)) return static_cast<int>(i);
    }
    return std::nullopt;
  }
  // Minutes east of UTC.
  std::optional<int> zone() {
    // Numeric zones become signed minutes: "+0530" is 5 * 60 + 30 = 330.
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) {
      int sign = s_[pos_++] == '-' ? -1 : 1;
      int hh = 0, mm = 0;
      if (!number(hh, 2, 2) || !number(mm, 2, 2) || mm > 59) return std::nullopt;
      return sign * (hh * 60 + mm);
    }
    std::string_view name = word_of_letters();
    struct Named {
      const char* name;
      int minutes;
    };
    static constexpr Named kZones[] = {{"UT", 0},     {"GMT", 0},    {"EST", -300}, {"EDT", -240}, {"CST", -360},
                                       {"CDT", -300}, {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}};
    for (const auto& z : kZones) {
      if (iequals(z.name, name)) return z.minutes;
    }
    return std::nullopt;
  }
  static bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
  static int days_in(int month, int year) {
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : kDaysIn[month - 1];
  }
  // January and February count with the previous year, so the leap day falls at the end of the
  // counted year. For 1 January 2024, y is 2023: 2023 + 505 - 20 + 5 + 0 + 1 = 2514, and 2514 % 7
  // = 1, a Monday.
  static int weekday_of(int y, int m, int d) {  // 0 = Sunday
    static constexpr int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
  }
};

}  // namespace

std::optional<std::string> append_internal_date(std::string_view raw) {
  // Bounds the work on large messages; a Date field that starts beyond this prefix is not found.
  std::string_view prefix = raw.substr(0, 8192);
  if (!is_valid_utf8(prefix)) return std::nullopt;
  // The blank line ends the header, so a "Date:" line in the body is not taken for the field. If
  // neither form of blank line is found, the whole prefix is searched.
  size_t end = prefix.find("\r\n\r\n");
  if (end == std::string_view::npos) end = prefix.find("\n\n");
  std::string_view header = end == std::string_view::npos ? prefix : prefix.substr(0, end);

  std::string value;
  bool in_date = false;
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t nl = header.find('\n', pos);
    std::string_view line = header.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (in_date) {
      // A line starting with a space or tab continues the field; another line ends it, so later
      // Date fields are ignored. The leading blank is kept and separates the joined parts.
      if (line.empty() || (line.front() != ' ' && line.front() != '\t')) break;
      value.append(line);
    } else if (line.size() >= 5 && iequals(line.substr(0, 5), "date:")) {
      value.assign(line.substr(5));
      in_date = true;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (!in_date) return std::nullopt;
  return DateReader(value).read();
}

}  // namespace norva::imap
