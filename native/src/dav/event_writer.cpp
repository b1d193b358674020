/*
 * Turns one event record into iCalendar text. vevent_properties builds the unfolded lines in a
 * fixed order, and build_vevent_ics folds each of them between the fixed VCALENDAR and VEVENT
 * lines. Summary, description and location go through escape_ical_text, while identifiers, times
 * and addresses just lose their line breaks, since a break left inside a value would begin a new
 * property. UID and DTSTAMP are written whatever the record holds; the other members give no line
 * when empty.
 */
#include "dav/event_writer.hpp"

#include "dav/content_line.hpp"
#include "dav/dav_trace.hpp"
#include "dav/ical_time.hpp"

namespace norva::dav {

namespace {

std::string date_part(std::string_view value) { return std::string(value.substr(0, value.find('T'))); }

// An all-day time is cut at its T and marked as a date, so 20240310T000000Z becomes
// DTSTART;VALUE=DATE:20240310. Any other time is written as it stands, with its trailing Z if it
// has one.
std::string time_line(std::string_view property, std::string_view value, bool all_day) {
  if (all_day) return std::string(property) + ";VALUE=DATE:" + without_line_breaks(date_part(value));
  return std::string(property) + ":" + without_line_breaks(value);
}

std::string attachment_line(const records::EventAttachment& a) {
  std::string type = a.mime_type.empty() ? "" : ";FMTTYPE=" + without_line_breaks(a.mime_type);
  std::string name = a.filename.empty() ? "" : ";FILENAME=" + quote_param_value(a.filename);
  caldav_debug_log("  ATTACH filename=" + a.filename + " mime=" + a.mime_type + " url_len=" +
                   std::to_string(a.url.size()) + " inline_len=" + std::to_string(a.inline_base64.size()) + "\n");
  // A URL wins over inline data when both are set. With neither, the empty line returned at the
  // end tells vevent_properties to leave the attachment out.
  if (!a.url.empty()) return "ATTACH" + type + name + ":" + without_line_breaks(a.url);
  if (!a.inline_base64.empty()) {
    return "ATTACH" + type + ";ENCODING=BASE64;VALUE=BINARY" + name + ":" + without_bytes(a.inline_base64, "\r\n ");
  }
  return {};
}

}  // namespace

std::string quote_param_value(std::string_view value) {
  // A quoted parameter value has no escape for a double quote, so quotes are dropped instead:
  // Sales, "EU" comes out as "Sales, EU".
  std::string clean = without_bytes(value, "\"\r\n");
  if (value.find_first_of(",:;") == std::string_view::npos) return clean;
  return "\"" + clean + "\"";
}

std::string address_line(std::string_view property, const records::MailAddress& address, std::string_view params) {
  std::string line(property);
  if (!address.name.empty()) line += ";CN=" + quote_param_value(address.name);
  line += params;
  return line + ":mailto:" + without_line_breaks(address.email);
}

std::vector<std::string> vevent_properties(const records::CalDavEvent& e, int64_t now) {
  std::vector<std::string> lines;
  lines.push_back("UID:" + without_line_breaks(e.uid));
  lines.push_back("DTSTAMP:" + format_ical_time(now) + "Z");
  if (!e.summary.empty()) lines.push_back("SUMMARY:" + escape_ical_text(e.summary));
  if (!e.description.empty()) lines.push_back("DESCRIPTION:" + escape_ical_text(e.description));
  if (!e.location.empty()) lines.push_back("LOCATION:" + escape_ical_text(e.location));
  if (!e.start.empty()) lines.push_back(time_line("DTSTART", e.start, e.all_day));
  if (!e.end.empty()) lines.push_back(time_line("DTEND", e.end, e.all_day));
  // The commas and semicolons of a rule are its syntax, so it must not pass through
  // escape_ical_text.
  if (e.recurrence && !e.recurrence->empty()) lines.push_back("RRULE:" + without_line_breaks(*e.recurrence));
  if (!e.status.empty()) lines.push_back("STATUS:" + without_line_breaks(e.status));
  if (e.organizer) lines.push_back(address_line("ORGANIZER", *e.organizer));
  for (const auto& attendee : e.attendees) lines.push_back(address_line("ATTENDEE", attendee));
  caldav_debug_log("[build_vevent_ics] uid=" + e.uid + " writing " + std::to_string(e.attachments.size()) +
                   " attachments\n");
  for (const auto& attachment : e.attachments) {
    if (std::string line = attachment_line(attachment); !line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

std::string build_vevent_ics(const records::CalDavEvent& event, int64_t now) {
  std::string out =
      "BEGIN:VCALENDAR\r\nPRODID:-//norva//norva-all//EN\r\nVERSION:2.0\r\nCALSCALE:GREGORIAN\r\nBEGIN:VEVENT\r\n";
  // Folding comes last because the line length counts the name, parameters and value together.
  for (const std::string& line : vevent_properties(event, now)) fold_content_line(out, line);
  return out + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

}  // namespace norva::dav
