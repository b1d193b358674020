// Editing a stored task's element tree: only the properties the change names
// are touched, so whatever else the server or another client put into the
// task survives the round trip.
#include <string>
#include <vector>

#include "core/json/source.hpp"
#include "core/json/value.hpp"
#include "groupware/processors/frame.hpp"
#include "groupware/tasks/task.hpp"

namespace norva::engine::tasks {

namespace {

using json::Value;
using processors::has_tag;
using processors::member;

// One child's new text, waiting in apply until it is placed in an existing child or appended as a
// new one.
struct Update {
  std::string tag;
  std::string text;
};

// Pending updates in this table's order, which is also the order of the
// children appended for them.
struct Property {
  const char* key;
  const char* tag;
  bool integer;
};
// Maps the record's key to the element's tag, which differ for "percentComplete" and "dtStart".
// The integer mark decides which JSON type is accepted for the key.
constexpr Property kProperties[] = {
    {"percentComplete", "percent-complete", true},
    {"status", "status", false},
    {"summary", "summary", false},
    {"description", "description", false},
    {"priority", "priority", true},
    {"due", "due", false},
    {"dtStart", "dtstart", false},
};

// Searches depth first, testing a node before its children, and returns the first match. The
// pointer leads into the caller's tree, so edits through it change that tree.
Value* find_vtodo(Value& node) {
  if (has_tag(node, "vtodo")) return &node;
  if (!node.is_object()) return nullptr;
  const auto kids = node.find("_children");
  if (kids == node.end() || !kids->is_array()) return nullptr;
  for (Value& child : *kids) {
    if (Value* found = find_vtodo(child)) return found;
  }
  return nullptr;
}

// A key that is absent or holds the wrong type yields no update, so the stored child stays as it
// was; a percentage of 50.5 or "50" is ignored. An empty string is a valid text and does blank the
// child.
std::vector<Update> updates(const Value& changes) {
  std::vector<Update> out;
  for (const auto& p : kProperties) {
    const Value* v = member(changes, p.key);
    if (!v) continue;
    // Unsigned is tested first because the signed test also accepts unsigned numbers, and reading
    // those as int64_t would spoil values above its range.
    if (p.integer && v->is_number_unsigned()) {
      out.push_back({p.tag, std::to_string(v->get<uint64_t>())});
    } else if (p.integer && v->is_number_integer()) {
      out.push_back({p.tag, std::to_string(v->get<int64_t>())});
    } else if (!p.integer && v->is_string()) {
      out.push_back({p.tag, v->get<std::string>()});
    }
  }
  return out;
}

Value text_child(std::string_view tag, std::string text) {
  Value child = Value::object();
  child["_tagName"] = std::string(tag);
  child["_text"] = std::move(text);
  return child;
}

// Rebuilds the array from the children to keep, preserving their order. References to earlier
// children are invalid afterwards.
void remove_children(Value& kids, std::string_view tag) {
  Value kept = Value::array();
  for (Value& child : kids) {
    if (!has_tag(child, tag)) kept.push_back(std::move(child));
  }
  kids = std::move(kept);
}

// The member's text when it is a JSON string.
const std::string* text_of(const Value& object, const char* key) {
  const Value* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// Works in two ways: simple properties change in place, so a child's other members survive, while
// organizer and attendees are replaced as a whole.
void apply(Value& kids, const Value& changes) {
  auto pending = updates(changes);
  for (Value& child : kids) {
    for (auto it = pending.begin(); it != pending.end(); ++it) {
      if (!has_tag(child, it->tag)) continue;
      // Each update is used once: the first child with the tag takes it, and a later child with
      // the same tag keeps its text. Leaving the inner loop after erase matters, since the
      // iterator is no longer valid.
      child["_text"] = std::move(it->text);
      pending.erase(it);
      break;
    }
  }
  // What is still pending had no child to go into. Appending waits until the loop is over because
  // it may move the array's elements.
  for (auto& u : pending) kids.push_back(text_child(u.tag, std::move(u.text)));

  if (const Value* organizer = member(changes, "organizer")) {
    // Removal comes before the contact is looked at, so an organizer without a text contact ends
    // up deleted.
    remove_children(kids, "organizer");
    if (const std::string* contact = text_of(*organizer, "contact")) {
      Value child = text_child("organizer", *contact);
      const std::string* name = text_of(*organizer, "name");
      if (name && !name->empty()) child["CN"] = *name;
      kids.push_back(std::move(child));
    }
  }

  const Value* attendees = member(changes, "attendees");
  if (attendees && attendees->is_array()) {
    // The given list is the complete new one: an empty array removes the attendees, and a value
    // that is not an array leaves them alone.
    remove_children(kids, "attendee");
    for (const Value& entry : *attendees) {
      const std::string* email = text_of(entry, "email");
      const std::string address = email ? *email : "";
      Value child = text_child("attendee", "MAILTO:" + address);
      const std::string* name = text_of(entry, "name");
      // Without a name the bare address is shown, without the "MAILTO:" prefix.
      child["CN"] = name ? *name : address;
      const std::string* role = text_of(entry, "role");
      child["ROLE"] = role ? *role : "REQ-PARTICIPANT";
      const Value* rsvp = member(entry, "rsvp");
      // Only a JSON true gives "TRUE"; a missing member or the text "true" gives "FALSE".
      child["RSVP"] = rsvp && rsvp->is_boolean() && rsvp->get<bool>() ? "TRUE" : "FALSE";
      const std::string* partstat = text_of(entry, "partstat");
      child["PARTSTAT"] = partstat ? *partstat : "NEEDS-ACTION";
      kids.push_back(std::move(child));
    }
  }
}

}  // namespace

std::string apply_task_changes(std::string_view ical_json, std::string_view changes_json) {
  auto tree = json::parse_value(ical_json);
  const auto changes = json::parse_value(changes_json);
  // If either text does not parse, the stored task is returned exactly as it came in.
  if (!tree || !changes) return std::string(ical_json);
  if (Value* vtodo = find_vtodo(*tree)) {
    // The array must exist before the reference to it is taken, so that new children have a place
    // to go.
    if (!vtodo->contains("_children")) (*vtodo)["_children"] = Value::array();
    Value& kids = (*vtodo)["_children"];
    if (kids.is_array()) apply(kids, *changes);
  }
  // Without a vtodo the tree is still written out again, so spacing may differ from the input.
  return json::to_text(*tree);
}

}  // namespace norva::engine::tasks
