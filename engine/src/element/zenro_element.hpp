// The server's protocol elements as the front end's XML reader hands them
// over: {"_tagName": ..., "_text": ..., "_children": [...], attribute: value}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/source.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::engine {

struct ZenroElement {
  std::string tag;
  std::optional<std::string> text;
  std::optional<std::vector<ZenroElement>> children;
  // Attribute name to its JSON value, ordered by name.
  json::Value attributes = json::Value::object();
};

// Reads one element: members as they come, attributes kept whatever their
// type, "_tagName" required, "_text" and "_children" may be null.
bool read_zenro_element(json::Source& s, ZenroElement& out);
Result<ZenroElement> read_zenro_element_text(std::string_view text);
Result<ZenroElement> read_zenro_element_value(const json::Value& value);
// A JSON list of elements.
Result<std::vector<ZenroElement>> read_zenro_elements_text(std::string_view text);

std::string write_element_json(const ZenroElement& e);
std::string write_element_xml(const ZenroElement& e);

// ---- lookups ----

const ZenroElement* find_child(const ZenroElement& e, std::string_view tag);
// The element's children; an empty list when it has none.
const std::vector<ZenroElement>& children_of(const ZenroElement& e);
// The attribute's text; empty when it is missing or not a text.
std::string attr_text(const ZenroElement& e, std::string_view key);
// The attribute's text; none when it is missing or not a text.
std::optional<std::string> attr_opt(const ZenroElement& e, std::string_view key);

// Address text of an address element: "Name <address>" (the name quoted when
// it holds "," or ";"), the name alone without an address, or the address.
std::string address_text(const ZenroElement& e);
// Address text of the first child with `tag`; empty when there is none.
std::string child_address(const std::vector<ZenroElement>& children, std::string_view tag);
// Address texts of all children with `tag`, leaving out empty ones.
std::vector<std::string> child_addresses(const std::vector<ZenroElement>& children, std::string_view tag);

}  // namespace norva::engine
