/*
 * Converts calendar events and their attachments between JSON and C++ structs. Reading goes
 * through two field tables, with the event table naming the attachment reader for its nested list,
 * so a bad attachment is found while its event is being read. Writing is separate code that puts
 * the members one by one under the same names, and the tables and the writers have to be changed
 * together. Dates, status and the raw calendar text pass through as plain strings without being
 * interpreted.
 */
#include "core/records/caldav_event.hpp"

#include <array>

#include "core/records/record_fields.hpp"
#include "core/records/value_builder.hpp"

namespace norva::records {

namespace {

using json::Presence;
using A = EventAttachment;

// `url` and `inline_base64` may be left out because an attachment uses one or the other; `size`
// may be missing too. The array form carries no names, so its values are matched by their order in
// this table, and moving a row changes that format.
constexpr std::array<json::Field<A>, 5> kAttachmentFields{{
    {"filename", Presence::Required, member<json::read_str, &A::filename>},
    {"mime_type", Presence::Required, member<json::read_str, &A::mime_type>},
    {"url", Presence::Fallback, member<json::read_str, &A::url>},
    {"inline_base64", Presence::Fallback, member<json::read_str, &A::inline_base64>},
    {"size", Presence::Fallback, member<json::read_u64, &A::size>},
}};

constexpr json::RecordSpec<A> kAttachmentSpec{"struct EventAttachment", "struct EventAttachment with 5 elements",
                                              kAttachmentFields};

using E = CalDavEvent;

// `recurrence` and `organizer` may be null but must be present in the array
// form; `color` and `attachments` may be left out there.
constexpr std::array<json::Field<E>, 15> kEventFields{{
    {"uid", Presence::Required, member<json::read_str, &E::uid>},
    {"calendar_id", Presence::Required, member<json::read_str, &E::calendar_id>},
    {"summary", Presence::Required, member<json::read_str, &E::summary>},
    {"description", Presence::Required, member<json::read_str, &E::description>},
    {"location", Presence::Required, member<json::read_str, &E::location>},
    {"start", Presence::Required, member<json::read_str, &E::start>},
    {"end", Presence::Required, member<json::read_str, &E::end>},
    {"all_day", Presence::Required, member<json::read_bool, &E::all_day>},
    {"recurrence", Presence::Optional, member<json::read_opt_str, &E::recurrence>},
    {"attendees", Presence::Required, member<read_mail_address_list, &E::attendees>},
    {"organizer", Presence::Optional, member<optional_of<MailAddress, read_mail_address>, &E::organizer>},
    {"status", Presence::Required, member<json::read_str, &E::status>},
    {"color", Presence::Fallback, member<json::read_opt_str, &E::color>},
    {"attachments", Presence::Fallback, member<list_of<EventAttachment, read_event_attachment>, &E::attachments>},
    {"ical_raw", Presence::Required, member<json::read_str, &E::ical_raw>},
}};

// The name given here is "CalendarEvent", not the C++ type name `CalDavEvent`; search for the
// former when tracing a message that carries it.
constexpr json::RecordSpec<E> kEventSpec{"struct CalendarEvent", "struct CalendarEvent with 15 elements", kEventFields};

// Both `url` and `inline_base64` are written even when empty, so a consumer has to test for empty
// text rather than for a missing member.
json::Value attachment_json(const EventAttachment& a) {
  json::Value obj = json::Value::object();
  put_str_entry(obj, "filename", a.filename);
  put_str_entry(obj, "mime_type", a.mime_type);
  put_str_entry(obj, "url", a.url);
  put_str_entry(obj, "inline_base64", a.inline_base64);
  // The helper takes no member name, so the key is fixed inside it; it has to stay the "size" that
  // `kAttachmentFields` reads.
  put_size_entry(obj, a.size);
  return obj;
}

}  // namespace

bool read_event_attachment(json::Source& s, EventAttachment& out) { return json::read_record(s, kAttachmentSpec, out); }

bool read_cal_dav_event(json::Source& s, CalDavEvent& out) { return json::read_record(s, kEventSpec, out); }

// Runs the same reader over a value that is already parsed, so the presence rules of
// `kEventFields` hold here as well.
Result<CalDavEvent> deserialize_cal_dav_event(const json::Value& value) {
  return json::read_value(value, read_cal_dav_event);
}

// The key is fixed to "attachments", the name `kEventFields` reads, so `obj` can hold only one
// such list.
void put_event_attachment_list_entry(json::Value& obj, const std::vector<EventAttachment>& attachments) {
  put_entry(obj, "attachments", list_to_json<json::Value>(attachments, attachment_json));
}

// Absent `recurrence` and `color` are written as null rather than dropped, which the reader
// accepts as absent again.
json::Value cal_dav_event_to_json(const CalDavEvent& e) {
  json::Value obj = json::Value::object();
  put_str_entry(obj, "uid", e.uid);
  put_str_entry(obj, "calendar_id", e.calendar_id);
  put_str_entry(obj, "summary", e.summary);
  put_str_entry(obj, "description", e.description);
  put_str_entry(obj, "location", e.location);
  put_str_entry(obj, "start", e.start);
  put_str_entry(obj, "end", e.end);
  put_bool_entry(obj, "all_day", e.all_day);
  put_opt_str_entry(obj, "recurrence", e.recurrence);
  put_mail_address_list_entry(obj, "attendees", e.attendees);
  put_organizer_entry(obj, e.organizer);
  put_str_entry(obj, "status", e.status);
  put_opt_str_entry(obj, "color", e.color);
  put_event_attachment_list_entry(obj, e.attachments);
  put_str_entry(obj, "ical_raw", e.ical_raw);
  return obj;
}

json::Value cal_dav_event_list_to_json(const std::vector<CalDavEvent>& events) {
  return list_to_json<json::Value>(events, cal_dav_event_to_json);
}

}  // namespace norva::records
