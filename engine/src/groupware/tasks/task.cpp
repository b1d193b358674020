/*
 * Turns calendar elements from the server into task records, and task records into JSON or xCal
 * text. Reading runs from parsed elements through list_item or full_task into a TaskItem, which
 * write_task prints; the way back reads the JSON by the field table and hands the record to
 * vtodo_xml. TaskItem is the meeting point of both directions, so its defaults stand wherever an
 * input is silent. No state outlives a call, and unreadable input gives an empty result of the
 * matching kind, not an error.
 */
#include "groupware/tasks/task.hpp"

#include <optional>
#include <vector>

#include "core/json/record.hpp"
#include "element/xml_escape.hpp"
#include "element/zenro_element.hpp"
#include "groupware/calendar/participants.hpp"
#include "utils/json_read.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"

namespace norva::engine::tasks {

namespace {

using calendar::EventAttendee;
using calendar::EventOrganizer;
using json::Presence;
using json::Source;

// The defaults double as the values for missing or null JSON keys. The organizer is optional
// because absence has to stay distinct from an organizer with empty fields; the lists simply stay
// empty.
struct TaskItem {
  std::string uid, itemUID, summary, description;
  int32_t priority = 5;
  int32_t percentComplete = 0;
  std::string status, dtStart, due;
  std::vector<std::string> categories;
  int32_t sequence = 0;
  std::string mailbox;
  std::vector<EventAttendee> attendees;
  std::optional<EventOrganizer> organizer;
  bool userIsOrganizer = false;
  bool hasAttendees = false;
};

// Every key optional: null or a missing key keeps the default.
template <std::string TaskItem::*M>
bool text(Source& s, TaskItem& t) {
  return read_or_default(s, t.*M, json::read_str);
}
// Goes through read_i32, so an integer beyond 32 bits fails to read instead of being cut down.
template <int32_t TaskItem::*M>
bool number(Source& s, TaskItem& t) {
  return read_or_default(s, t.*M, read_i32);
}
template <bool TaskItem::*M>
bool flag(Source& s, TaskItem& t) {
  return read_or_default(s, t.*M, json::read_bool);
}

// The keys are those write_task prints, in the same order, so a record written here can be read
// back. A new member needs an entry in this table and a line in write_task.
constexpr json::Field<TaskItem> kTaskFields[] = {
    {"uid", Presence::Fallback, text<&TaskItem::uid>},
    {"itemUID", Presence::Fallback, text<&TaskItem::itemUID>},
    {"summary", Presence::Fallback, text<&TaskItem::summary>},
    {"description", Presence::Fallback, text<&TaskItem::description>},
    {"priority", Presence::Fallback, number<&TaskItem::priority>},
    {"percentComplete", Presence::Fallback, number<&TaskItem::percentComplete>},
    {"status", Presence::Fallback, text<&TaskItem::status>},
    {"dtStart", Presence::Fallback, text<&TaskItem::dtStart>},
    {"due", Presence::Fallback, text<&TaskItem::due>},
    {"categories", Presence::Fallback,
     [](Source& s, TaskItem& t) { return read_or_default(s, t.categories, json::read_str_list); }},
    {"sequence", Presence::Fallback, number<&TaskItem::sequence>},
    {"mailbox", Presence::Fallback, text<&TaskItem::mailbox>},
    {"attendees", Presence::Fallback,
     [](Source& s, TaskItem& t) { return read_or_default(s, t.attendees, calendar::read_attendee_records); }},
    {"organizer", Presence::Optional,
     [](Source& s, TaskItem& t) { return json::read_optional(s, t.organizer, calendar::read_organizer_record); }},
    {"userIsOrganizer", Presence::Fallback, flag<&TaskItem::userIsOrganizer>},
    {"hasAttendees", Presence::Fallback, flag<&TaskItem::hasAttendees>},
};
// The count in the text has to follow the number of entries in kTaskFields, sixteen now.
constexpr json::RecordSpec<TaskItem> kTaskSpec{"struct TaskItem", "struct TaskItem with 16 elements", kTaskFields};

bool read_task(Source& s, TaskItem& t) { return json::read_record(s, kTaskSpec, t); }

// Each key call must be followed by exactly one value, which is why the attendee and organizer
// writers receive the writer right after their key. An unset organizer leaves out key and value
// together.
void write_task(JsonText& w, const TaskItem& t) {
  w.begin_object().key("uid").string(t.uid).key("itemUID").string(t.itemUID);
  w.key("summary").string(t.summary).key("description").string(t.description);
  // The widening picks the int64_t overload of number; a plain int32_t would be ambiguous between
  // the unsigned, signed and double ones.
  w.key("priority").number(int64_t{t.priority}).key("percentComplete").number(int64_t{t.percentComplete});
  w.key("status").string(t.status).key("dtStart").string(t.dtStart).key("due").string(t.due);
  w.key("categories").strings(t.categories).key("sequence").number(int64_t{t.sequence});
  w.key("mailbox").string(t.mailbox);
  calendar::write_attendees(w.key("attendees"), t.attendees);
  if (t.organizer) calendar::write_organizer(w.key("organizer"), *t.organizer);
  w.key("userIsOrganizer").boolean(t.userIsOrganizer).key("hasAttendees").boolean(t.hasAttendees);
  w.end_object();
}

std::string written(const TaskItem& t) {
  std::string out;
  JsonText w(out);
  write_task(w, t);
  return out;
}

// ---- reading the server's elements

TaskItem list_item(const ZenroElement& item, std::string_view mailbox) {
  // A list entry carries most of its data as attributes and only the summary as a child.
  // Description, dates of other kinds, categories and the people themselves are not filled here,
  // so those members keep their defaults.
  TaskItem t;
  for (const auto& child : children_of(item)) {
    if (child.tag == "summary") t.summary = child.text.value_or("");
  }
  if (t.summary.empty()) t.summary = "Untitled Task";
  t.uid = attr_text(item, "itemUID");
  t.itemUID = attr_text(item, "UID");
  // Text that is not a number falls back to the same 5 that a new TaskItem starts with.
  t.priority = parse_i32(attr_text(item, "priority")).value_or(5);
  t.percentComplete = parse_i32(attr_text(item, "percent-complete")).value_or(0);
  // The status is worked out from the percentage: 40 gives "IN-PROCESS", and an unparsable
  // percentage counts as 0 and gives "NEEDS-ACTION".
  t.status = derive_status(t.percentComplete);
  t.dtStart = attr_text(item, "timeFrom");
  t.due = attr_text(item, "due");
  // Lower-casing first lets "YES" and "True" count as well; other text means the user is not the
  // organizer.
  const std::string organizer = to_lower(attr_text(item, "organizer"));
  t.userIsOrganizer = organizer == "yes" || organizer == "true";
  // The attribute is read as a count: "3" gives true, while "0", a negative number or unparsable
  // text gives false.
  t.hasAttendees = parse_i64(attr_text(item, "attendees")).value_or(0) > 0;
  t.mailbox = std::string(mailbox);
  return t;
}

// The comparison is exact, so a lower-case status is not recognised.
bool known_status(std::string_view s) {
  return s == "NEEDS-ACTION" || s == "IN-PROCESS" || s == "COMPLETED" || s == "CANCELLED";
}

// Blank pieces are dropped: "work, ,home" gives "work" and "home", and an empty text gives an
// empty list.
std::vector<std::string> category_list(std::string_view text) {
  std::vector<std::string> out;
  for (auto piece : split(text, ',')) {
    piece = trim(piece);
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

TaskItem full_task(const ZenroElement& vtodo, std::string_view mailbox, std::string_view item_uid) {
  // Children are matched by tag in whatever order they come, and unknown tags are skipped. Checks
  // that need more than one child therefore wait until after the loop.
  TaskItem t;
  t.status = "NEEDS-ACTION";
  for (const auto& child : children_of(vtodo)) {
    const std::string text = child.text.value_or("");
    const auto& tag = child.tag;
    if (tag == "uid") {
      t.uid = text;
    } else if (tag == "summary") {
      t.summary = text;
    } else if (tag == "description") {
      t.description = text;
    } else if (tag == "dtstart") {
      t.dtStart = text;
    } else if (tag == "due") {
      t.due = text;
    } else if (tag == "priority") {
      t.priority = parse_i32(text).value_or(5);
    } else if (tag == "percent-complete") {
      t.percentComplete = parse_i32(text).value_or(0);
    } else if (tag == "sequence") {
      t.sequence = parse_i32(text).value_or(0);
    } else if (tag == "status") {
      // An unrecognised status is ignored, leaving the "NEEDS-ACTION" set at the start.
      if (known_status(text)) t.status = text;
    } else if (tag == "categories") {
      t.categories = category_list(text);
    } else if (tag == "organizer") {
      t.organizer = calendar::read_organizer(child);
    } else if (tag == "attendee") {
      t.attendees.push_back(calendar::read_attendee(child));
    }
  }
  // Progress outweighs a missing, unknown or initial status: 100 percent without a status becomes
  // "COMPLETED". A status such as "CANCELLED" is kept whatever the percentage.
  if (t.status == "NEEDS-ACTION" && t.percentComplete > 0) t.status = derive_status(t.percentComplete);
  if (t.summary.empty()) t.summary = "Untitled Task";
  t.itemUID = std::string(item_uid);
  t.mailbox = std::string(mailbox);
  // Taken from the list itself, so the flag and the attendees agree in a full task.
  t.hasAttendees = !t.attendees.empty();
  return t;
}

// ---- writing xCal

void element(std::string& out, std::string_view tag, std::string_view escaped) {
  // Inserts the content as it is, so callers must escape free text beforehand; numbers need no
  // escaping.
  out.append("<").append(tag).append(">").append(escaped).append("</").append(tag).append(">");
}

// The uid, summary, priority, percentage and sequence are written even at their defaults, while
// empty optional texts produce no element. The mailbox, itemUID and the two flags belong to the
// JSON record and do not enter the document.
std::string vtodo_xml(const TaskItem& t) {
  std::string out =
      R"(<iCalendar xmlns="urn:ietf:params:xml:ns:xcal"><vCalendar method="PUBLISH" prodid="Ostralink Pro" version="2.0"><vtodo>)";
  element(out, "uid", escape_xml(t.uid));
  element(out, "summary", escape_xml(t.summary));
  if (!t.description.empty()) element(out, "description", escape_xml(t.description));
  element(out, "priority", std::to_string(t.priority));
  element(out, "percent-complete", std::to_string(t.percentComplete));
  if (!t.status.empty()) element(out, "status", escape_xml(t.status));
  if (!t.due.empty()) element(out, "due", escape_xml(t.due));
  if (!t.dtStart.empty()) element(out, "dtstart", escape_xml(t.dtStart));
  // Joined with the same comma that category_list splits at.
  if (!t.categories.empty()) element(out, "categories", escape_xml(join(t.categories, ",")));
  element(out, "sequence", std::to_string(t.sequence));
  if (t.organizer) calendar::append_organizer_xml(out, *t.organizer, "");
  for (const auto& a : t.attendees) calendar::append_attendee_xml(out, a, "", false);
  return out.append("</vtodo></vCalendar></iCalendar>");
}

}  // namespace

std::string derive_status(int32_t percent_complete) {
  if (percent_complete <= 0) return "NEEDS-ACTION";
  return percent_complete < 100 ? "IN-PROCESS" : "COMPLETED";
}

std::string parse_tasks(std::string_view items_json, std::string_view mailbox) {
  const auto items = read_zenro_elements_text(items_json);
  // A readable list without items gives "[]" too, so the caller cannot tell the two apart.
  if (!items) return "[]";
  std::string out;
  JsonText w(out);
  w.begin_array();
  // One writer serves the whole list, which is how the commas between the records come about.
  for (const auto& item : *items) write_task(w, list_item(item, mailbox));
  w.end_array();
  return out;
}

std::string parse_vtodo(std::string_view vtodo_json, std::string_view mailbox, std::string_view item_uid) {
  const auto vtodo = read_zenro_element_text(vtodo_json);
  return vtodo ? written(full_task(*vtodo, mailbox, item_uid)) : "{}";
}

std::string build_vtodo_xml(std::string_view task_json) {
  // Keys missing from the JSON do not stop the document; it is built with the defaults of
  // TaskItem.
  const auto task = json::read_text<TaskItem>(task_json, read_task);
  return task ? vtodo_xml(*task) : "";
}

}  // namespace norva::engine::tasks
