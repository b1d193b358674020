/*
 * Turns a multistatus answer into calendar events. The calendar data of each response is unescaped
 * and cut into its VEVENT blocks, and each block is parsed line by line into one event. Times in a
 * known zone are turned into UTC, and attachments become either inline data or a link. Whatever
 * lacks calendar data, a UID or a start is passed over, so one unusable object does not hide the
 * others.
 */
#include "dav/event_reader.hpp"

#include "core/ascii_case.hpp"
#include "core/white_space.hpp"
#include "dav/content_line.hpp"
#include "dav/dav_text.hpp"
#include "dav/dav_trace.hpp"
#include "dav/ical_time.hpp"
#include "dav/multistatus.hpp"

namespace norva::dav {

namespace {

using Params = std::map<std::string, std::string>;

// substr on a view stops at its end, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string param(const Params& params, const char* key) {
  auto it = params.find(key);
  return it == params.end() ? std::string() : it->second;
}

records::MailAddress address_of(const ContentLine& line) {
  std::string email = std::string(trim_white_space(line.value));
  if (ascii_upper(email.substr(0, 7)) == "MAILTO:") email.erase(0, 7);
  return {.name = param(line.params, "CN"), .email = std::move(email)};
}

// A local time of a zone the database knows reads as UTC; every other form
// stays as written.
std::string event_time(const ContentLine& line) {
  auto tzid = line.params.find("TZID");
  if (tzid == line.params.end()) return line.value;
  // 20240102T100000 with the TZID Europe/Berlin becomes 20240102T090000Z; a time in an unknown
  // zone keeps its text.
  return zone_time_to_utc(tzid->second, line.value).value_or(line.value);
}

std::string params_text(const Params& params) {
  std::string out = "{";
  for (const auto& [key, value] : params) {
    if (out.size() > 1) out += ", ";
    out.append("\"").append(key).append("\": \"").append(value).append("\"");
  }
  return out + "}";
}

records::EventAttachment attachment_of(const ContentLine& line, size_t position) {
  // Only the length of the value is logged, since the value may be a whole file.
  caldav_debug_log("[parse_vevent] ATTACH found: params=" + params_text(line.params) +
                   " value_len=" + std::to_string(line.value.size()) + "\n");
  records::EventAttachment out;
  out.mime_type = param(line.params, "FMTTYPE");
  std::optional<std::string> filename;
  if (auto it = line.params.find("FILENAME"); it != line.params.end()) {
    filename = it->second;
  } else if (auto apple = line.params.find("X-APPLE-FILENAME"); apple != line.params.end()) {
    filename = apple->second;
  }
  auto encoding = line.params.find("ENCODING");
  // Either mark is enough to read the value as data; with neither it is taken as a URL.
  bool inline_data = ascii_upper(param(line.params, "VALUE")) == "BINARY" ||
                     (encoding != line.params.end() && is_base64_encoding(encoding->second));
  if (inline_data) {
    out.inline_base64 = without_bytes(line.value, "\r\n ");
    out.filename = filename ? *filename : "attachment-" + std::to_string(position) + ".bin";
    // Four base64 characters hold three bytes. Padding is counted too: 8 characters ending in one
    // "=" give 6 for 5 real bytes.
    out.size = out.inline_base64.size() * 3 / 4;
  } else {
    out.url = line.value;
    if (filename) {
      out.filename = *filename;
    } else {
      // A URL ending in "/files/plan.pdf" gives "plan.pdf"; one ending in a slash gives an empty
      // name.
      size_t slash = line.value.rfind('/');
      out.filename = slash == std::string::npos ? line.value : line.value.substr(slash + 1);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> split_vevent_blocks(std::string_view object) {
  std::vector<std::string> blocks;
  std::optional<std::string> block;
  for (const std::string& line : unfold_lines(object)) {
    std::string key = ascii_upper(line);
    if (starts_with(key, "BEGIN:VEVENT")) {
      // A BEGIN that comes before the last block was closed starts over, and the unclosed block is
      // dropped.
      block = line;
      continue;
    }
    if (!block) continue;
    *block += '\n';
    *block += line;
    if (starts_with(key, "END:VEVENT")) {
      blocks.push_back(std::move(*block));
      block.reset();
    }
  }
  // With no complete VEVENT the whole object goes on as one block, which lets parse_vevent still
  // read a VTODO.
  if (blocks.empty()) blocks.emplace_back(trim_white_space(object));
  return blocks;
}

std::optional<records::CalDavEvent> parse_vevent(std::string_view block, const std::string& calendar_id) {
  records::CalDavEvent event;
  bool inside = false;
  int depth = 0;
  for (const std::string& raw : unfold_lines(block)) {
    ContentLine line = parse_content_line(raw);
    if (line.name == "BEGIN" && (line.value == "VEVENT" || line.value == "VTODO")) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.name == "BEGIN" && line.value == "VALARM") {
      // Alarms can have their own DESCRIPTION, ATTENDEE and ATTACH lines, which would otherwise be
      // taken for the event's.
      ++depth;
      continue;
    }
    if (line.name == "END" && line.value == "VALARM") {
      depth = std::max(0, depth - 1);
      continue;
    }
    // Tested before the depth, so that an alarm left open cannot carry the reading past the end of
    // the event.
    if (line.name == "END" && (line.value == "VEVENT" || line.value == "VTODO")) break;
    if (depth > 0) continue;
    if (line.name == "UID") {
      event.uid = line.value;
    } else if (line.name == "SUMMARY") {
      event.summary = unescape_ical_text(line.value);
    } else if (line.name == "DESCRIPTION") {
      event.description = unescape_ical_text(line.value);
    } else if (line.name == "LOCATION") {
      event.location = unescape_ical_text(line.value);
    } else if (line.name == "DTSTART") {
      event.start = event_time(line);
      if (param(line.params, "VALUE") == "DATE") event.all_day = true;
    } else if (line.name == "DTEND") {
      event.end = event_time(line);
    } else if (line.name == "RRULE") {
      // Kept as written: the semicolons and commas in a rule are separators, not escaped text.
      event.recurrence = line.value;
    } else if (line.name == "STATUS") {
      event.status = line.value;
    } else if (line.name == "ORGANIZER") {
      event.organizer = address_of(line);
    } else if (line.name == "ATTENDEE") {
      event.attendees.push_back(address_of(line));
    } else if (line.name == "ATTACH") {
      event.attachments.push_back(attachment_of(line, event.attachments.size() + 1));
    }
  }
  if (event.uid.empty() || event.start.empty()) return std::nullopt;
  event.calendar_id = calendar_id;
  // For blocks from split_vevent_blocks this is the unfolded text joined with line feeds, not the
  // exact bytes the server sent.
  event.ical_raw = std::string(block);
  if (!event.attachments.empty()) {
    caldav_debug_log("[parse_vevent] uid=" + event.uid + " returned with " + std::to_string(event.attachments.size()) +
                     " attachments\n");
  }
  return event;
}

std::vector<records::CalDavEvent> read_calendar_objects(std::string_view multistatus, const std::string& calendar_id) {
  std::vector<records::CalDavEvent> events;
  for (const std::string& response : find_all_tags(multistatus, "response")) {
    auto prop = ok_propstat_prop(response);
    if (!prop) continue;
    auto data = find_tag(*prop, "calendar-data");
    if (!data) continue;
    std::string object = std::string(trim_white_space(xml_unescape(*data)));
    if (object.empty()) continue;
    // A master and its overriding instances share one object and become separate events with the
    // same UID.
    for (const std::string& block : split_vevent_blocks(object)) {
      if (auto event = parse_vevent(block, calendar_id)) events.push_back(std::move(*event));
    }
  }
  return events;
}

}  // namespace norva::dav
