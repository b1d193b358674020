/*
 * Reads protocol elements from JSON, writes them as JSON or XML, and looks up children, attributes
 * and addresses in them. Reading recurses through read_zenro_element and read_element_list, and
 * the writers recurse in the same way over the children. JSON output keeps attributes of any type,
 * while XML output keeps only those that are strings. The lookups work on direct children and
 * return pointers or references into the element, except where they build a new string.
 */
#include "element/zenro_element.hpp"

#include "element/xml_escape.hpp"

#include "utils/json_read.hpp"
#include "utils/json_text.hpp"

namespace norva::engine {

namespace {

bool read_element_list(json::Source& s, std::vector<ZenroElement>& out) {
  return json::read_list<ZenroElement>(s, out, read_zenro_element);
}

void write_json(JsonText& w, const ZenroElement& e) {
  w.begin_object().key("_tagName").string(e.tag);
  if (e.text) w.key("_text").string(*e.text);
  // An empty list is written as [] and an absent one leaves the key out, so the two stay distinct.
  if (e.children) {
    w.key("_children").begin_array();
    for (const auto& child : *e.children) write_json(w, child);
    w.end_array();
  }
  for (const auto& [key, value] : e.attributes.items()) w.key(key).value(value);
  w.end_object();
}

void write_xml(std::string& out, const ZenroElement& e) {
  out.append("<").append(e.tag);
  for (const auto& [key, value] : e.attributes.items()) {
    // Numbers, null and other values that are not strings have no XML form here and are left out.
    if (!value.is_string()) continue;
    out.append(" ").append(key).append("=\"");
    // The value stands in double quotes, so an apostrophe and ">" can stay as they are.
    out.append(replace_in_order(value.get_ref<const std::string&>(), {{'&', "&amp;"}, {'"', "&quot;"}, {'<', "&lt;"}}));
    out.append("\"");
  }
  // Empty text and an empty list count as absent, so such an element closes itself as "<a/>".
  const bool has_text = e.text && !e.text->empty();
  const bool has_children = e.children && !e.children->empty();
  if (!has_text && !has_children) {
    out.append("/>");
    return;
  }
  out.append(">");
  // All text comes before the first child; the element has a single text and no record of its
  // place among the children.
  if (has_text) out.append(replace_in_order(*e.text, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}}));
  if (e.children) {
    for (const auto& child : *e.children) write_xml(out, child);
  }
  out.append("</").append(e.tag).append(">");
}

}  // namespace

bool read_zenro_element(json::Source& s, ZenroElement& out) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  if (kind != json::Kind::Object) return json::fail_invalid_type(s, "a ZENRO element");
  bool has_tag = false;
  bool has_text = false;
  bool has_children = false;
  // Marks a reserved key as seen. A repeat fails only when the source reports duplicates;
  // otherwise it is read like the first.
  auto once = [&](bool& seen, std::string_view key) {
    if (seen && s.detects_duplicates()) return s.fail("duplicate field `" + std::string(key) + "`");
    seen = true;
    return true;
  };
  const bool read = read_map(s, [&](const std::string& key, json::Source& src) {
    if (key == "_tagName") return once(has_tag, key) && json::read_str(src, out.tag);
    if (key == "_text") return once(has_text, key) && json::read_opt_str(src, out.text);
    if (key == "_children") {
      if (!once(has_children, key)) return false;
      return json::read_optional<std::vector<ZenroElement>>(src, out.children, read_element_list);
    }
    // Any other key is an attribute and is stored without the duplicate check.
    return json::read_any_value(src, out.attributes[key]);
  });
  if (!read) return false;
  // Can be checked only after the last member, because the tag may come at any position.
  if (!has_tag) return s.fail("missing field `_tagName`");
  return true;
}

Result<ZenroElement> read_zenro_element_text(std::string_view text) {
  return json::read_text<ZenroElement>(text, read_zenro_element);
}

Result<ZenroElement> read_zenro_element_value(const json::Value& value) {
  return json::read_value<ZenroElement>(value, read_zenro_element);
}

Result<std::vector<ZenroElement>> read_zenro_elements_text(std::string_view text) {
  return json::read_text<std::vector<ZenroElement>>(text, read_element_list);
}

std::string write_element_json(const ZenroElement& e) {
  std::string out;
  JsonText w(out);
  write_json(w, e);
  return out;
}

std::string write_element_xml(const ZenroElement& e) {
  std::string out;
  write_xml(out, e);
  return out;
}

// Looks at direct children only, unlike find_element. The pointer is valid as long as the
// element's child list is not changed.
const ZenroElement* find_child(const ZenroElement& e, std::string_view tag) {
  if (!e.children) return nullptr;
  for (const auto& child : *e.children) {
    if (child.tag == tag) return &child;
  }
  return nullptr;
}

const std::vector<ZenroElement>& children_of(const ZenroElement& e) {
  // Static, because the function returns a reference that has to outlive the call.
  static const std::vector<ZenroElement> kNone;
  return e.children ? *e.children : kNone;
}

std::optional<std::string> attr_opt(const ZenroElement& e, std::string_view key) {
  const auto it = e.attributes.find(std::string(key));
  if (it == e.attributes.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string attr_text(const ZenroElement& e, std::string_view key) { return attr_opt(e, key).value_or(std::string()); }

std::string address_text(const ZenroElement& e) {
  std::string text = e.text.value_or(std::string());
  auto name = attr_opt(e, "realName");
  if (!name) return text;
  if (text.empty()) return *name;
  const bool quote = name->find_first_of(",;") != std::string::npos;
  // With the text "j@x", the name "Doe, J" gives "\"Doe, J\" <j@x>" and the name "Jo" gives "Jo
  // <j@x>". The quotes keep the comma from splitting the entry in an address list.
  return (quote ? "\"" + *name + "\"" : *name) + " <" + text + ">";
}

std::string child_address(const std::vector<ZenroElement>& children, std::string_view tag) {
  for (const auto& child : children) {
    // The first match decides, even if its address text is empty.
    if (child.tag == tag) return address_text(child);
  }
  return {};
}

std::vector<std::string> child_addresses(const std::vector<ZenroElement>& children, std::string_view tag) {
  std::vector<std::string> out;
  for (const auto& child : children) {
    if (child.tag != tag) continue;
    std::string address = address_text(child);
    if (!address.empty()) out.push_back(std::move(address));
  }
  return out;
}

}  // namespace norva::engine
