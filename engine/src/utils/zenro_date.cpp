/*
 * Reads a time by position: parse_zenro_date first drops everything but digits and `T`, so
 * "2026-01-18T20:15:47Z" and the compact form both become "20260118T201547", and field then takes
 * each part from a fixed offset. A missing or malformed part falls back to its default alone,
 * while the others are still read.
 */
#include "utils/zenro_date.hpp"

#include <cstdio>

#include "core/json/value.hpp"

namespace norva::engine {

namespace {

// Digits at [pos, pos + len) of the kept text, or `fallback` when they are
// missing or not all digits.
template <class T>
T field(std::string_view kept, size_t pos, size_t len, T fallback) {
  if (kept.size() < pos + len) return fallback;
  T value = 0;
  for (char c : kept.substr(pos, len)) {
    if (c < '0' || c > '9') return fallback;
    value = static_cast<T>(value * 10 + (c - '0'));
  }
  return value;
}

}  // namespace

ZenroDateParts parse_zenro_date(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == 'T') kept.push_back(c);
  }
  ZenroDateParts parts;
  parts.year = field<int32_t>(kept, 0, 4, 2000);
  parts.month = field<uint32_t>(kept, 4, 2, 1);
  parts.day = field<uint32_t>(kept, 6, 2, 1);
  // Offset 8 holds the `T`, so the time starts at 9; a bare date gives midnight.
  parts.hour = field<uint32_t>(kept, 9, 2, 0);
  parts.min = field<uint32_t>(kept, 11, 2, 0);
  parts.sec = field<uint32_t>(kept, 13, 2, 0);
  return parts;
}

std::string zenro_date_parts_json(const ZenroDateParts& parts) {
  json::OrderedValue v = json::OrderedValue::object();
  v["year"] = parts.year;
  v["month"] = parts.month;
  v["day"] = parts.day;
  v["hour"] = parts.hour;
  v["min"] = parts.min;
  v["sec"] = parts.sec;
  return json::to_text(v);
}

std::string format_zenro_date(int32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t min, uint32_t sec) {
  // Six numbers of at most 11 characters plus the `T` fit, so `n` is the full length.
  char buf[96];
  const int n = std::snprintf(buf, sizeof buf, "%04d%02u%02uT%02u%02u%02u", year, month, day, hour, min, sec);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace norva::engine
