// Replies of the other server services: notes, datasets, scripts and
// commands, known values and HTTP requests made by the server.
#include "core/base64.hpp"
#include "groupware/processors/processors.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace norva::engine::processors {

Value note_folders(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    std::string path = first(e, {"path", "mailbox"});
    std::string name = first(e, {"name", "path"});
    // Past this test at least one of the two texts is filled, so the two lines below leave neither
    // empty. With only a name "Work", the path becomes "Work" as well; with only a mailbox
    // "Notes", the name becomes "Notes".
    if (path.empty() && name.empty()) continue;
    if (path.empty()) path = name;
    if (name.empty()) name = path;
    out.push_back({{"messages", int_of(e, "messages")}, {"name", std::move(name)}, {"path", std::move(path)}});
  }
  return out;
}

Value note_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    std::string uid = text(e, "UID");
    // The uid identifies a note, so an element without one gives no record, whatever else it
    // holds.
    if (uid.empty()) continue;
    std::string title, date;
    int64_t size = 0;
    // The details are child elements, told apart by tag. Other tags are ignored, and when a tag
    // repeats the last one wins.
    for (const auto& c : children(e)) {
      const std::string name = tag(c);
      if (name == "INTERNALDATE") {
        // A localTime that is a string is preferred; if it is missing or of another type, the
        // element's own text is the date.
        const Value* local = member(c, "localTime");
        date = local && local->is_string() ? local->get<std::string>() : text(c, "_text");
      } else if (name == "Subject") {
        title = text(c, "_text");
      } else if (name == "SIZE") {
        // A size that does not parse counts as 0 and the note stays in the list.
        size = parse_i64(text(c, "_text")).value_or(0);
      }
    }
    // Both body fields are empty for every note, because the loop above takes only the date, title
    // and size.
    out.push_back({{"body", ""},
                   {"date", std::move(date)},
                   {"htmlBody", ""},
                   {"size", size},
                   {"title", std::move(title)},
                   {"uid", std::move(uid)}});
  }
  return out;
}

std::string note_uid(const Value& list) {
  for (const auto& e : list) {
    // The search goes on past elements without a uid text and ends at the first that has one.
    if (const Value* uid = first_text(e, {"UID", "uid"})) return uid->get<std::string>();
  }
  return {};
}

Value dataset_get(const Value& list, std::string_view key) {
  for (const auto& e : list) {
    // An empty key switches the filter off, so the first element of the list answers.
    if (!key.empty() && first(e, {"key", "name"}) != key) continue;
    const Value* value = first_present(e, {"value", "_text", "data"});
    // The first element that passes the filter ends the search. If it has no value the result is
    // null, just as when nothing matches, so a caller cannot tell the two apart.
    return value ? *value : Value(nullptr);
  }
  return nullptr;
}

Value dataset_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    const std::string name = tag(e);
    // An element tagged "entry" or "item" is kept even without a key or name; one with another tag
    // needs one of the two.
    if (!has(e, "key") && !has(e, "name") && name != "entry" && name != "item") continue;
    const Value* value = first_present(e, {"value", "_text"});
    out.push_back({{"key", first(e, {"key", "name"})},
                   {"modified", opt(e, "modified")},
                   {"value", value ? *value : Value(nullptr)}});
  }
  return out;
}

Value dataset_subsets(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    std::string name = first(e, {"name", "_text"});
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

Value run_script(const Value& list) {
  Value out = Value::object();
  for (const auto& e : list) {
    // Only an object has named members to merge, so other values are passed over.
    if (!e.is_object()) continue;
    for (const auto& [key, value] : e.items()) {
      // Names with a leading underscore, such as _text and _tagName, belong to the element tree
      // and are not results. All elements merge into one object and a later one overwrites: a=1
      // followed by a=2 leaves a=2.
      if (!key.starts_with('_')) out[key] = value;
    }
  }
  return out;
}

Value cli_execute(const Value& list) {
  // Only the first element of the reply is looked at, and its own text comes before the two named
  // fields.
  const Value* output = first_text(chosen({first_element(list)}), {"_text", "output", "result"});
  return output ? *output : Value("");
}

Value list_known_values(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    if (const Value* value = first_text(e, {"_text", "value", "email"})) out.push_back(*value);
  }
  return out;
}

Value session_known_values(const Value& list) {
  Value out = Value::object();
  for (const auto& e : list) {
    const std::string name = first(e, {"name", "key"});
    // The name becomes the key of the result, so an element without one has no place in it.
    if (name.empty()) continue;
    Value values = Value::array();
    for (const auto& c : children(e)) {
      const Value* value = member(c, "_text");
      if (value && value->is_string()) values.push_back(*value);
    }
    // A name without text children still gets an empty array. When a name repeats, its last array
    // replaces the earlier one instead of extending it.
    out[name] = std::move(values);
  }
  return out;
}

Value http_call_response(const Value& list) {
  const Value& e = chosen({find(list, "retrievedURL"), first_element(list)});
  // The element's own text is the starting value, which the loop replaces when a base64 child
  // decodes.
  std::string body = text(e, "_text");
  for (const auto& c : children(e)) {
    const Value* encoded = member(c, "_text");
    if (tag(c) != "base64" || !encoded || !encoded->is_string()) continue;
    // A body that does not decode stays the element's own text.
    if (auto bytes = base64_decode(encoded->get_ref<const std::string&>())) body = utf8_lossy(*bytes);
    // The first base64 child that has a text settles the body whether or not it decodes; later
    // ones are not tried.
    break;
  }
  return {{"body", std::move(body)},
          {"responseCode", int_of(e, "responseCode")},
          {"responseText", text(e, "responseText")}};
}

}  // namespace norva::engine::processors
