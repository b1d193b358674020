/*
 * Translates between Google Calendar JSON and the event records. Reading goes through
 * google_calendar_info and google_event_from_json, which give nothing for an entry they cannot
 * use. Writing goes through google_event_json; for a change, overlay_google_event first fits the
 * dates to the stored series, then lays the written members over the stored event. Times cross
 * over as digits: RFC 3339 text with an offset becomes a compact UTC time, and compact times are
 * cut back into dashed fields. The functions keep no state between calls.
 */
#include "dav/google_json.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "core/ascii_case.hpp"
#include "dav/ical_time.hpp"

namespace norva::dav {

namespace {

// The position is the meaning: entry i belongs to colorId i + 1, so the order must not change.
// Keep the entries in lower case, because google_event_json lowers a colour before comparing it.
constexpr std::array<const char*, 11> kPalette = {"#a4bdfc", "#7ae7bf", "#dbadff", "#ff887c", "#fbd75b", "#ffb878",
                                                  "#46d6db", "#e1e1e1", "#5484ed", "#51b749", "#dc2127"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Collects at most `limit` digits and skips everything else, so 2024-03-10 and 20240310 both give
// 20240310. The result may be shorter than the limit, so callers check its size.
std::string digits_of(std::string_view text, size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() == limit) break;
    if (is_digit(c)) out += c;
  }
  return out;
}

// The member `key` of an object when it is a text.
std::optional<std::string> text_member(const json::Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string text_or_empty(const json::Value& object, const char* key) { return text_member(object, key).value_or(""); }

// Reads exactly `length` digits. A text that is too short or holds another character gives none,
// so a result also proves that those positions exist.
std::optional<int> number_at(std::string_view text, size_t at, size_t length) {
  if (at + length > text.size()) return std::nullopt;
  int n = 0;
  for (size_t i = at; i < at + length; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    n = n * 10 + (text[i] - '0');
  }
  return n;
}

// Seconds since 1970 (UTC) of a complete RFC 3339 date-time.
std::optional<int64_t> rfc3339_seconds(std::string_view s) {
  auto year = number_at(s, 0, 4), month = number_at(s, 5, 2), day = number_at(s, 8, 2);
  auto hour = number_at(s, 11, 2), minute = number_at(s, 14, 2), second = number_at(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // These indexes are within the text because the seconds at 17 and 18 have already been read.
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  // A second of 60 is let through for leap seconds; the sum below carries it into the next minute.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  auto date = parse_ical_date(std::string(s.substr(0, 4)) + std::string(s.substr(5, 2)) + std::string(s.substr(8, 2)));
  if (!date) return std::nullopt;
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    // A fraction is stepped over and dropped, but a dot must be followed by at least one digit.
    size_t first = ++at;
    while (at < s.size() && is_digit(s[at])) ++at;
    if (at == first) return std::nullopt;
  }
  int64_t offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    auto oh = number_at(s, at + 1, 2), om = number_at(s, at + 4, 2);
    // s[at + 3] is read after both numbers were found, which proves the text reaches that far.
    if (!oh || !om || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (s[at] == '-' ? -1 : 1) * (*oh * 3600 + *om * 60);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  // The offset is subtracted to get UTC: 09:30:00+02:00 has an offset of 7200 seconds and gives
  // 07:30:00.
  return *date * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

// Seconds within the years an iCalendar text can be written for.
bool writable_seconds(int64_t seconds) {
  // A valid RFC 3339 text can still leave the range through its offset: 0000-01-01T00:00:00+01:00
  // lies one hour before the first writable second. The upper bound is exclusive and takes in the
  // whole last day.
  const int64_t first = *parse_ical_date("00000101") * 86400;
  return seconds >= first && seconds < (last_ical_day() + 1) * 86400;
}

std::string dashed_date(const std::string& eight) {
  return eight.substr(0, 4) + "-" + eight.substr(4, 2) + "-" + eight.substr(6, 2);
}

// An event's date in the zone a series is kept in: the named zone, else
// the offset of the stored start, else UTC.
std::string local_date(const records::CalDavEvent& event, const std::string& zone, std::optional<int64_t> offset) {
  if (event.all_day || !event.start.ends_with('Z')) return digits_of(event.start, 8);
  if (!zone.empty()) {
    if (auto local = utc_to_zone_time(zone, event.start)) return local->substr(0, 8);
  }
  auto seconds = ical_time_seconds(event.start);
  if (!seconds) return digits_of(event.start, 8);
  // The date can differ from the UTC one: 20240310T233000Z with an offset of 7200 falls on
  // 20240311.
  return format_ical_time(*seconds + offset.value_or(0)).substr(0, 8);
}

// A UTC time moved by whole days on the zone's clock (or UTC's).
std::string shifted_utc(const std::string& utc, int64_t days, const std::string& zone) {
  // Days are added to the local clock so that the local hour survives a change of summer time. In
  // Europe/Berlin, 20240402T080000Z is 10:00; seven days earlier, 10:00 is 09:00 UTC, not 08:00.
  // Without a usable zone the days are added in UTC, and a time that cannot be read is returned
  // unchanged.
  if (!zone.empty()) {
    if (auto local = utc_to_zone_time(zone, utc)) {
      if (auto seconds = ical_time_seconds(*local)) {
        if (auto moved = zone_time_to_utc(zone, format_ical_time(*seconds + days * 86400))) return *moved;
      }
    }
  }
  auto seconds = ical_time_seconds(utc);
  return seconds ? format_ical_time(*seconds + days * 86400) + "Z" : utc;
}

// The offset written in a stored dateTime, in seconds.
std::optional<int64_t> written_offset(const std::string& date_time) {
  auto utc = rfc3339_seconds(date_time);
  // Reads the same digits as if they were UTC. The difference from the true UTC time is the
  // offset: 09:30 on the wall against 07:30 UTC gives 7200.
  auto wall = ical_time_seconds(digits_of(date_time, 8) + "T" +
                                digits_of(date_time.substr(std::min<size_t>(date_time.size(), 11)), 6));
  if (!utc || !wall) return std::nullopt;
  return *wall - *utc;
}

// A series keeps its first date: a change dated elsewhere is refused
// without the rule, and moved back to that date with it.
Status keep_series_date(const json::Value& stored, records::CalDavEvent& event) {
  auto recurrence = stored.find("recurrence");
  if (recurrence == stored.end() || !recurrence->is_array() || recurrence->empty()) return ok();
  const json::Value start = stored.value("start", json::Value::object());
  std::string zone = text_or_empty(start, "timeZone");
  // An unknown zone is treated as absent, so the stored start's offset is used instead.
  if (!is_known_zone(zone)) zone.clear();
  std::optional<int64_t> offset;
  std::string first_date;
  if (auto date = text_member(start, "date")) {
    first_date = digits_of(*date, 8);
  } else if (auto date_time = text_member(start, "dateTime")) {
    first_date = digits_of(date_time->substr(0, std::min<size_t>(date_time->size(), 10)), 8);
    offset = written_offset(*date_time);
  }
  // Without a full stored date there is nothing to compare with, so the change goes through as it
  // is.
  if (first_date.size() != 8) return ok();
  const std::string date = local_date(event, zone, offset);
  if (date == first_date) return ok();
  if (!event.recurrence || event.recurrence->empty()) {
    return error("update_event(google): " + event.uid + " repeats from " + first_date + "; a change dated " + date +
                 " without the series' rule would move it");
  }
  auto first = parse_ical_date(first_date), moved = parse_ical_date(date);
  if (!first || !moved) return ok();
  // Negative when the change is dated after the first date. A series from 20240304 with a change
  // dated 20240318 gives -14, and start and end both move back 14 days, which keeps the event's
  // length.
  const int64_t days = *first - *moved;
  if (event.all_day) {
    auto end = parse_ical_date(event.end);
    event.start = first_date;
    if (end) event.end = format_ical_date(*end + days);
    return ok();
  }
  event.start = shifted_utc(event.start, days, zone);
  if (!event.end.empty()) event.end = shifted_utc(event.end, days, zone);
  return ok();
}

// The written time over the stored one: only `date` or `dateTime` changes,
// the zone and anything else stay.
void overlay_time(json::Value& stored, const json::Value& written) {
  // Also covers an event that had no such member: indexing it in overlay_google_event created a
  // null, which is replaced whole.
  if (!stored.is_object()) {
    stored = written;
    return;
  }
  const bool all_day = written.contains("date");
  // The other kind of time must go when an event switches between all-day and timed, or it would
  // carry both.
  stored.erase(all_day ? "dateTime" : "date");
  stored[all_day ? "date" : "dateTime"] = written.at(all_day ? "date" : "dateTime");
}

// The written attendees, each keeping what the stored one of its address had.
json::Value overlay_attendees(const json::Value& stored, const json::Value& written) {
  json::Value out = json::Value::array();
  for (const json::Value& attendee : written) {
    json::Value merged = attendee;
    const std::string email = ascii_lower(attendee.at("email").get<std::string>());
    if (stored.is_array()) {
      for (const json::Value& old : stored) {
        if (!old.is_object() || ascii_lower(text_or_empty(old, "email")) != email) continue;
        // The stored entry is the base, so members the record does not hold, such as the reply
        // status, survive. Addresses are compared without regard to case. A stored attendee
        // missing from the written list is dropped.
        merged = old;
        merged["email"] = attendee.at("email");
        if (attendee.contains("displayName")) merged["displayName"] = attendee.at("displayName");
        break;
      }
    }
    out.push_back(std::move(merged));
  }
  return out;
}

}  // namespace

std::string ical_to_rfc3339(std::string_view text) {
  const std::string d = digits_of(text, 14);
  if (d.size() < 14) return "1970-01-01T00:00:00Z";
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + d.substr(8, 2) + ":" + d.substr(10, 2) +
         ":" + d.substr(12, 2) + "Z";
}

std::string rfc3339_to_ical_utc(std::string_view text) {
  if (text.size() > 18) {
    // A text without a zone, or one outside the writable years, falls through to to_ical_utc.
    if (auto seconds = rfc3339_seconds(text); seconds && writable_seconds(*seconds)) {
      return format_ical_time(*seconds) + "Z";
    }
  }
  return to_ical_utc(text);
}

json::Value google_time_json(std::string_view text, bool all_day) {
  if (!all_day) return {{"dateTime", ical_to_rfc3339(text)}};
  const std::string d = digits_of(text, 8);
  // With fewer than eight digits the text is passed on unchanged rather than cut into a false
  // date.
  return {{"date", d.size() == 8 ? dashed_date(d) : std::string(text)}};
}

std::optional<std::string> google_palette_color(const json::Value& color_id) {
  if (!color_id.is_string()) return std::nullopt;
  const std::string id = color_id.get<std::string>();
  for (size_t i = 0; i < kPalette.size(); ++i) {
    if (id == std::to_string(i + 1)) return kPalette[i];
  }
  return std::nullopt;
}

std::optional<CalendarInfo> google_calendar_info(const json::Value& item) {
  auto id = text_member(item, "id");
  if (!id || id->empty()) return std::nullopt;
  CalendarInfo info;
  info.id = *id;
  auto override_name = text_member(item, "summaryOverride");
  auto summary = text_member(item, "summary");
  // The account's own name for the calendar comes first, then the calendar's title, then its id,
  // so the name is not left missing.
  info.name = override_name && !override_name->empty() ? *override_name : summary.value_or(*id);
  info.color = text_member(item, "backgroundColor");
  const std::string role = text_or_empty(item, "accessRole");
  info.writable = role == "writer" || role == "owner";
  return info;
}

std::optional<records::CalDavEvent> google_event_from_json(const json::Value& item, const std::string& calendar_id) {
  if (!item.is_object()) return std::nullopt;
  const std::string status = text_member(item, "status").value_or("confirmed");
  if (status == "cancelled") return std::nullopt;
  if (!item.contains("start") || !item.contains("end")) return std::nullopt;
  const json::Value& start = item.at("start");
  const json::Value& end = item.at("end");
  records::CalDavEvent event;
  auto start_date = text_member(start, "date"), end_date = text_member(end, "date");
  // Both ends must be dates for an all-day event. Otherwise the start needs a dateTime, and a
  // missing end time is taken from the start, giving an event of no length.
  if (start_date && end_date) {
    event.all_day = true;
    std::erase(*start_date, '-');
    std::erase(*end_date, '-');
    event.start = *start_date;
    event.end = *end_date;
  } else {
    auto start_time = text_member(start, "dateTime");
    if (!start_time) return std::nullopt;
    event.start = rfc3339_to_ical_utc(*start_time);
    event.end = rfc3339_to_ical_utc(text_member(end, "dateTime").value_or(*start_time));
  }
  auto uid = text_member(item, "iCalUID");
  // iCalUID is preferred because google_find_event searches by it; the id stands in when it is
  // missing or empty.
  if (!uid || uid->empty()) uid = text_member(item, "id");
  if (!uid || uid->empty()) return std::nullopt;
  event.uid = *uid;
  if (item.contains("organizer")) {
    const json::Value& organizer = item.at("organizer");
    event.organizer = records::MailAddress{.name = text_or_empty(organizer, "displayName"),
                                           .email = text_or_empty(organizer, "email")};
  }
  if (auto attendees = item.find("attendees"); attendees != item.end() && attendees->is_array()) {
    for (const json::Value& a : *attendees) {
      event.attendees.push_back({.name = text_or_empty(a, "displayName"), .email = text_or_empty(a, "email")});
    }
  }
  if (auto attachments = item.find("attachments"); attachments != item.end() && attachments->is_array()) {
    for (const json::Value& a : *attachments) {
      event.attachments.push_back({.filename = text_member(a, "title").value_or("attachment"),
                                   .mime_type = text_or_empty(a, "mimeType"),
                                   .url = text_or_empty(a, "fileUrl"),
                                   .inline_base64 = "",
                                   .size = 0});
    }
  }
  event.summary = text_or_empty(item, "summary");
  event.description = text_or_empty(item, "description");
  event.location = text_or_empty(item, "location");
  event.status = ascii_upper(status);
  if (auto color_id = item.find("colorId"); color_id != item.end()) event.color = google_palette_color(*color_id);
  event.calendar_id = calendar_id;
  return event;
}

// Empty members are left out rather than sent as empty texts. overlay_google_event relies on this
// to tell what the record leaves blank.
json::Value google_event_json(const records::CalDavEvent& event) {
  json::Value out = json::Value::object();
  for (const auto& [key, text] : {std::pair{"summary", &event.summary}, std::pair{"description", &event.description},
                                  std::pair{"location", &event.location}}) {
    if (!text->empty()) out[key] = *text;
  }
  if (!event.start.empty()) out["start"] = google_time_json(event.start, event.all_day);
  if (!event.end.empty()) out["end"] = google_time_json(event.end, event.all_day);
  if (!event.attendees.empty()) {
    json::Value attendees = json::Value::array();
    for (const records::MailAddress& a : event.attendees) {
      json::Value one = {{"email", a.email}};
      if (!a.name.empty()) one["displayName"] = a.name;
      attendees.push_back(std::move(one));
    }
    out["attendees"] = std::move(attendees);
  }
  if (event.color) {
    const std::string color = ascii_lower(*event.color);
    for (size_t i = 0; i < kPalette.size(); ++i) {
      // A colour outside the palette writes no colorId.
      if (color == kPalette[i]) out["colorId"] = std::to_string(i + 1);
    }
  }
  return out;
}

Result<json::Value> overlay_google_event(json::Value stored, const records::CalDavEvent& event) {
  if (!stored.is_object()) return error("update_event(google): the stored event of " + event.uid + " is not an object");
  records::CalDavEvent change = event;
  // Must run before the JSON is built, since it may move the dates. It works on a copy because the
  // caller's event is const.
  if (Status kept = keep_series_date(stored, change); !kept) return error(kept.error());
  const json::Value written = google_event_json(change);
  for (const char* key : {"summary", "description", "location"}) {
    if (written.contains(key)) {
      stored[key] = written.at(key);
    } else {
      // An empty text in the record means cleared, so the stored one is removed. Attendees are
      // handled the same way, while a missing start, end or colour leaves the stored value in
      // place.
      stored.erase(key);
    }
  }
  for (const char* key : {"start", "end"}) {
    if (written.contains(key)) overlay_time(stored[key], written.at(key));
  }
  if (written.contains("attendees")) {
    stored["attendees"] = overlay_attendees(stored.value("attendees", json::Value()), written.at("attendees"));
  } else {
    stored.erase("attendees");
  }
  if (written.contains("colorId")) stored["colorId"] = written.at("colorId");
  return stored;
}

}  // namespace norva::dav
