/*
 * Turns a stored calendar object and a changed event into the text to upload. The object is
 * unfolded into lines, and the first VEVENT without a RECURRENCE-ID becomes the master. The new
 * start, end and zone are worked out from its DTSTART and RRULE; then the lines are copied without
 * the replaced ones, and the new properties go in after the master's BEGIN. Properties are tied to
 * their lines by index, so the line list must stay unchanged throughout.
 */
#include "dav/event_merge.hpp"

#include <optional>
#include <set>
#include <vector>

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"
#include "dav/content_line.hpp"
#include "dav/event_writer.hpp"
#include "dav/ical_time.hpp"

namespace norva::dav {

namespace {

// Lines with these names are dropped from the master, as vevent_properties supplies them anew. A
// name it writes that is absent here would end up in the object twice.
const std::set<std::string, std::less<>> kWritten = {"UID",      "DTSTAMP",   "SUMMARY",  "DESCRIPTION",
                                                     "LOCATION", "DTSTART",   "DTEND",    "RRULE",
                                                     "STATUS",   "ORGANIZER", "ATTENDEE", "ATTACH"};

bool is_begin(const ContentLine& line, std::string_view component) {
  return line.name == "BEGIN" && ascii_upper(line.value) == component;
}
bool is_end(const ContentLine& line, std::string_view component) {
  return line.name == "END" && ascii_upper(line.value) == component;
}

// The master VEVENT: its line range (BEGIN to END) and its own properties.
struct Master {
  size_t begin = 0;
  size_t end = 0;
  // Each property with its index in the line list; those of nested components such as alarms are
  // left out.
  std::vector<std::pair<size_t, ContentLine>> properties;
};

std::optional<Master> find_master(const std::vector<std::string>& lines) {
  std::optional<Master> current;
  int depth = 0;  // components opened inside the current VEVENT
  for (size_t i = 0; i < lines.size(); ++i) {
    ContentLine line = parse_content_line(lines[i]);
    if (!current) {
      if (is_begin(line, "VEVENT")) current = Master{.begin = i, .end = 0, .properties = {}};
      continue;
    }
    if (line.name == "BEGIN") {
      ++depth;
    } else if (line.name == "END" && depth > 0) {
      // Inside a nested component any END closes it, whatever its name, so the VEVENT's own END
      // counts only at depth 0.
      --depth;
    } else if (is_end(line, "VEVENT")) {
      current->end = i;
      bool instance = false;
      for (const auto& [at, p] : current->properties) instance = instance || p.name == "RECURRENCE-ID";
      if (!instance) return current;
      current.reset();
    } else if (depth == 0) {
      current->properties.emplace_back(i, std::move(line));
    }
  }
  return std::nullopt;
}

const ContentLine* property(const Master& master, std::string_view name) {
  for (const auto& [at, p] : master.properties)
    if (p.name == name) return &p;
  return nullptr;
}

std::string param(const ContentLine& line, const char* key) {
  auto it = line.params.find(key);
  return it == line.params.end() ? std::string() : it->second;
}

std::string mail_address(std::string_view value) {
  std::string email = ascii_lower(trim_white_space(value));
  if (email.starts_with("mailto:")) email.erase(0, 7);
  return email;
}

// The parameters of a stored attendee line other than CN, as written.
std::string kept_params(std::string_view raw) {
  // Works on the raw line so that quoting survives, and splits outside quotes so that the colon in
  // CN="A: B" does not end the parameters.
  auto head = split_unquoted(raw, ':');
  auto parts = split_unquoted(head.front(), ';');
  std::string out;
  for (size_t i = 1; i < parts.size(); ++i) {
    if (ascii_upper(parts[i].substr(0, parts[i].find('='))) != "CN") out += ";" + parts[i];
  }
  return out;
}

// Where and how the event's start and end are written.
struct Times {
  std::string start;
  std::string end;
  std::string tzid;  // empty: written as they stand
};

std::string zoned_or_as_is(const std::string& tzid, const std::string& value) {
  return utc_to_zone_time(tzid, value).value_or(value);
}

// The date of the event's start in the series' zone.
std::string start_date_in(const std::string& tzid, const records::CalDavEvent& event) {
  // The UTC date can differ from the series' own: 20240110T233000Z falls on 20240111 in
  // Europe/Berlin.
  std::string start = tzid.empty() ? event.start : zoned_or_as_is(tzid, event.start);
  return start.substr(0, 8);
}

// A series changed with its rule: the stored first date, the time of day of
// the event's start in the series' zone, the event's length.
Times series_times(const records::CalDavEvent& event, const std::string& first_date, const std::string& tzid) {
  if (event.all_day) {
    auto first = parse_ical_date(first_date), start = parse_ical_date(event.start), end = parse_ical_date(event.end);
    // With a first date of 20240101, an event from 20240305 to 20240307 ends on 20240103. An
    // unreadable date leaves the end as given.
    std::string new_end = first && start && end ? format_ical_date(*first + (*end - *start)) : event.end;
    return {.start = first_date, .end = event.end.empty() ? "" : new_end, .tzid = ""};
  }
  auto start = ical_time_seconds(event.start), end = ical_time_seconds(event.end);
  bool utc = event.start.ends_with('Z');
  std::string local = tzid.empty() || !utc ? event.start : zoned_or_as_is(tzid, event.start);
  std::string time = local.find('T') == std::string::npos ? "T000000" : local.substr(local.find('T'));
  Times out{.start = first_date + time, .end = event.end, .tzid = utc ? tzid : ""};
  if (!start || !end || event.end.empty()) return out;
  const int64_t length = *end - *start;
  // The length is added in UTC and the sum turned back into zone time, so the first date's own
  // offset applies. In Europe/Berlin, 20240702T080000Z to 20240702T090000Z in a series from
  // 20240101 becomes 10:00 to 11:00 local time, which in January is 09:00 to 10:00 UTC.
  if (!out.tzid.empty()) {
    auto start_utc = zone_time_to_utc(out.tzid, out.start);
    auto start_seconds = start_utc ? ical_time_seconds(*start_utc) : std::nullopt;
    if (start_seconds) out.end = zoned_or_as_is(out.tzid, format_ical_time(*start_seconds + length) + "Z");
  } else if (auto new_start = ical_time_seconds(out.start)) {
    out.end = format_ical_time(*new_start + length) + (utc ? "Z" : "");
  }
  return out;
}

// The line must hold a colon, and the first one must end the name, since the parameter goes in
// right before it.
std::string with_zone(const std::string& line, const std::string& tzid) {
  size_t colon = line.find(':');
  return line.substr(0, colon) + ";TZID=" + quote_param_value(tzid) + line.substr(colon);
}

}  // namespace

Result<std::string> merge_event_into(std::string_view stored, const records::CalDavEvent& event, int64_t now) {
  std::vector<std::string> lines = unfold_lines(stored);
  std::optional<Master> master = find_master(lines);

  records::CalDavEvent written = event;
  std::string tzid;  // the zone DTSTART and DTEND are written in
  if (master) {
    const ContentLine* dtstart = property(*master, "DTSTART");
    std::string zone = dtstart ? param(*dtstart, "TZID") : "";
    // A zone the database does not know leaves this empty, and the event's times are then written
    // without a TZID.
    if (is_known_zone(zone)) tzid = zone;
    const ContentLine* rrule = property(*master, "RRULE");
    std::string first_date = dtstart ? dtstart->value.substr(0, 8) : "";
    Times times{.start = event.start, .end = event.end, .tzid = ""};
    if (rrule && !first_date.empty() && event.recurrence && !event.recurrence->empty()) {
      times = series_times(event, first_date, tzid);
    } else {
      if (rrule && !first_date.empty()) {
        // The stored rule is put back because its line is among the replaced ones. Only the stored
        // first date is accepted: a series from 20240101 refuses a change dated 20240305.
        written.recurrence = rrule->value;
        if (std::string date = start_date_in(tzid, event); date != first_date) {
          return error("update_event: " + event.uid + " repeats from " + first_date + "; a change dated " + date +
                       " without the series' rule would move it");
        }
      }
      // Written in UTC, a series would move by an hour across daylight-saving changes.
      if (!tzid.empty() && !event.all_day && event.start.ends_with('Z')) {
        times = {.start = zoned_or_as_is(tzid, event.start), .end = zoned_or_as_is(tzid, event.end), .tzid = tzid};
      }
    }
    written.start = times.start;
    written.end = times.end;
    tzid = times.tzid;
  }

  // Attendees still present keep their other parameters.
  std::vector<std::string> stored_attendees;
  if (master) {
    for (const auto& [at, p] : master->properties)
      if (p.name == "ATTENDEE") stored_attendees.push_back(lines[at]);
  }
  std::vector<std::string> properties;
  // Pairs each ATTENDEE line with its entry in written.attendees, so vevent_properties must write
  // one line per attendee, in list order.
  size_t attendee = 0;
  for (std::string& line : vevent_properties(written, now)) {
    ContentLine parsed = parse_content_line(line);
    // A value ending in Z is already UTC and must not carry a TZID.
    if (!tzid.empty() && (parsed.name == "DTSTART" || parsed.name == "DTEND") && !parsed.value.ends_with('Z')) {
      line = with_zone(line, tzid);
    } else if (parsed.name == "ATTENDEE") {
      const records::MailAddress& a = written.attendees[attendee++];
      for (const std::string& raw : stored_attendees) {
        if (mail_address(parse_content_line(raw).value) == mail_address(a.email)) {
          line = address_line("ATTENDEE", a, kept_params(raw));
          break;
        }
      }
    }
    properties.push_back(std::move(line));
  }

  std::string out;
  if (!master) {
    // Only overriding instances: the object gains the master before its end.
    size_t end = lines.size();
    while (end > 0 && !is_end(parse_content_line(lines[end - 1]), "VCALENDAR")) --end;
    // Without an END:VCALENDAR there is no place to insert, and a fresh object is built from the
    // event alone.
    if (end == 0) return build_vevent_ics(written, now);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i + 1 == end) {
        out += "BEGIN:VEVENT\r\n";
        for (const auto& p : properties) fold_content_line(out, p);
        out += "END:VEVENT\r\n";
      }
      fold_content_line(out, lines[i]);
    }
    return out;
  }
  // A stored DURATION stays when the event has no end, since it is then what gives the length.
  std::set<size_t> replaced;
  for (const auto& [at, p] : master->properties) {
    // A DTEND written next to a stored DURATION would make the event invalid.
    if (kWritten.contains(p.name) || (p.name == "DURATION" && !written.end.empty())) replaced.insert(at);
  }
  // The BEGIN line is never among the replaced ones, so the new properties are sure to be written,
  // ahead of the kept ones and of any alarm.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (replaced.contains(i)) continue;
    fold_content_line(out, lines[i]);
    if (i == master->begin)
      for (const auto& p : properties) fold_content_line(out, p);
  }
  return out;
}

}  // namespace norva::dav
