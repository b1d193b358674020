/*
 * Searches an element tree for the first calendar part that reads as a request or reply, copies
 * its task or event into an ICalendarRequest and writes that as JSON. find_calendar_request and
 * write_calendar_request serve callers that already hold a parsed tree and a JsonText, and
 * extract_icalendar_request wraps both for JSON input. A separate recursive walk gathers the
 * members of a contact group as a list of distinct strings.
 */
#include "email/invitation.hpp"

#include <algorithm>
#include <unordered_set>

#include "groupware/calendar/participants.hpp"
#include "utils/text.hpp"

namespace norva::engine {

namespace {

using calendar::strip_mailto;

bool is_mime(const ZenroElement& e, std::string_view type, std::string_view subtype) {
  return e.tag == "MIME" && attr_text(e, "type") == type && attr_text(e, "subtype") == subtype;
}

// Changes only the bytes a to z, so the result does not depend on the locale and UTF-8 text passes
// through intact.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Missing text and text that is not a number both give no value, and the key is then left out of
// the JSON.
std::optional<int32_t> read_i32(const std::optional<std::string>& text) {
  return text ? parse_i32(*text) : std::nullopt;
}

// Reads one "text/calendar" part. It gives nothing when the parsed calendar is missing, the method
// is not one of the three accepted, there is no task or event, or the component has neither uid
// nor summary. parent is used only to list the sibling parts and may be null.
std::optional<ICalendarRequest> read_candidate(const ZenroElement& part, const ZenroElement* parent) {
  const ZenroElement* icalendar = find_child(part, "iCalendar");
  const ZenroElement* vcalendar = icalendar ? find_child(*icalendar, "vCalendar") : nullptr;
  if (!vcalendar) return std::nullopt;
  // Upper-cased before the comparison, so "request" is accepted as well; the upper-case form is
  // also what gets stored.
  const std::string method = ascii_upper(attr_text(*vcalendar, "method"));
  if (method != "REQUEST" && method != "PUBLISH" && method != "REPLY") return std::nullopt;
  // A task is preferred: the event is looked up only when there is no "vtodo".
  const ZenroElement* component = find_child(*vcalendar, "vtodo");
  if (!component) component = find_child(*vcalendar, "vevent");
  if (!component) return std::nullopt;

  ICalendarRequest r;
  r.type = component->tag;
  r.method = method;
  // A repeated tag overwrites the earlier value, except "attendee", which adds to the list.
  for (const auto& child : children_of(*component)) {
    const auto& tag = child.tag;
    const auto& text = child.text;
    if (tag == "uid")
      r.uid = text.value_or("");
    else if (tag == "summary")
      r.summary = text.value_or("");
    else if (tag == "dtstart")
      r.dtStart = text;
    else if (tag == "dtend")
      r.dtEnd = text;
    else if (tag == "due")
      r.due = text;
    else if (tag == "location")
      r.location = text;
    else if (tag == "description")
      r.description = text;
    else if (tag == "status")
      r.status = text;
    else if (tag == "priority")
      r.priority = read_i32(text);
    else if (tag == "percent-complete")
      r.percentComplete = read_i32(text);
    else if (tag == "organizer")
      r.organizer = CalendarPerson{strip_mailto(text.value_or("")), attr_opt(child, "CN"), {}};
    else if (tag == "attendee")
      r.attendees.push_back({strip_mailto(text.value_or("")), attr_opt(child, "CN"), attr_opt(child, "PARTSTAT")});
  }
  if (r.uid.empty() && r.summary.empty()) return std::nullopt;

  // Serialises the whole "iCalendar" element, so it also holds what the fields above do not cover.
  r.iCalendarXml = write_element_xml(*icalendar);
  if (parent && parent->tag == "MIME" && attr_text(*parent, "type") == "multipart") {
    // Dereferencing children is valid because find_in passes as parent the element whose children
    // it is looping over.
    for (const auto& sibling : *parent->children) {
      // Compares addresses, not contents, to leave out the calendar part itself. This works only
      // while part refers to the element inside the parent's own list, not to a copy.
      if (&sibling == &part || sibling.tag != "MIME") continue;
      const std::string part_id = attr_text(sibling, "partID");
      // Siblings without an id are left out, so an entry's partId is never empty.
      if (part_id.empty()) continue;
      r.attachmentParts.push_back(
          {part_id, attr_opt(sibling, "Type-name"), parse_u64(attr_text(sibling, "estimatedSize"))});
    }
  }
  return r;
}

// Depth first, handing each element down as the parent of its children. A calendar part ends its
// own branch, even when read_candidate rejects it; the loop one level up then tries the next
// sibling, so one unusable part does not hide a later good one.
std::optional<ICalendarRequest> find_in(const ZenroElement& e, const ZenroElement* parent) {
  if (is_mime(e, "text", "calendar")) return read_candidate(e, parent);
  if (e.children) {
    for (const auto& child : *e.children) {
      if (auto found = find_in(child, &e)) return found;
    }
  }
  return std::nullopt;
}

// Key order differs by role: name before email for the organizer, email before name for attendees.
// partstat is written for attendees only.
void write_person(JsonText& w, const CalendarPerson& p, bool organizer) {
  w.begin_object();
  if (organizer) {
    if (p.name) w.key("name").string(*p.name);
    w.key("email").string(p.email);
  } else {
    w.key("email").string(p.email);
    if (p.name) w.key("name").string(*p.name);
    if (p.partstat) w.key("partstat").string(*p.partstat);
  }
  w.end_object();
}

// list keeps the order of first appearance, and seen turns away repeats.
struct Members {
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
};

void collect_members(const ZenroElement& e, Members& out) {
  for (const auto& child : children_of(e)) {
    if (child.tag == "MEMBER") {
      std::string value;
      const auto& values = children_of(child);
      // The first "VALUE" child with text wins; failing that, the text of the member element
      // itself is used.
      const auto with_text = std::find_if(values.begin(), values.end(), [](const ZenroElement& v) {
        return v.tag == "VALUE" && v.text && !v.text->empty();
      });
      if (with_text != values.end())
        value = *with_text->text;
      else
        value = child.text.value_or("");
      // Entries without "@" are dropped, as they hold no mail address.
      if (contains(value, "@")) {
        const std::string cn = attr_text(child, "CN");
        std::string member = cn.empty() ? value : std::string(cn).append(" <").append(value).append(">");
        // Duplicates are judged on the finished string, so one address under two different names
        // stays as two entries. insert copies the string, which leaves it free to be moved into
        // the list.
        if (out.seen.insert(member).second) out.list.push_back(std::move(member));
      }
    }
    // Runs for member elements too, so members nested inside another are found and come after it.
    collect_members(child, out);
  }
}

}  // namespace

std::optional<ICalendarRequest> find_calendar_request(const ZenroElement& root) { return find_in(root, nullptr); }

// Type, method, uid, summary and iCalendarXml are always written; the remaining keys appear only
// when there is a value or a non-empty list.
void write_calendar_request(JsonText& w, const ICalendarRequest& r) {
  w.begin_object();
  w.key("type").string(r.type);
  w.key("method").string(r.method);
  w.key("uid").string(r.uid);
  w.key("summary").string(r.summary);
  if (r.percentComplete) w.key("percentComplete").number(int64_t{*r.percentComplete});
  if (r.priority) w.key("priority").number(int64_t{*r.priority});
  // Points at the optionals instead of copying the strings. The order of the table is the order of
  // the keys.
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"dtStart", &r.dtStart},         {"dtEnd", &r.dtEnd},  {"due", &r.due}, {"location", &r.location},
      {"description", &r.description}, {"status", &r.status}};
  for (const auto& [key, value] : texts) {
    if (*value) w.key(key).string(**value);
  }
  if (r.organizer) {
    w.key("organizer");
    write_person(w, *r.organizer, true);
  }
  if (!r.attendees.empty()) {
    w.key("attendees").begin_array();
    for (const auto& a : r.attendees) write_person(w, a, false);
    w.end_array();
  }
  w.key("iCalendarXml").string(r.iCalendarXml);
  if (!r.attachmentParts.empty()) {
    w.key("attachmentParts").begin_array();
    for (const auto& p : r.attachmentParts) {
      w.begin_object().key("partId").string(p.partId);
      if (p.name) w.key("name").string(*p.name);
      if (p.size) w.key("size").number(*p.size);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

// Unreadable input and a tree without a request both give "null", so a caller can't tell them
// apart.
std::string extract_icalendar_request(std::string_view element_json) {
  const auto element = read_zenro_element_text(element_json);
  if (!element) return "null";
  const auto request = find_calendar_request(*element);
  if (!request) return "null";
  std::string out;
  JsonText w(out);
  write_calendar_request(w, *request);
  return out;
}

// Unreadable input gives an empty array, the same as a group without usable members.
std::string extract_group_members(std::string_view element_json) {
  const auto element = read_zenro_element_text(element_json);
  if (!element) return "[]";
  Members members;
  collect_members(*element, members);
  std::string out;
  JsonText(out).strings(members.list);
  return out;
}

}  // namespace norva::engine
