/*
 * Forwards rule, label and favourite texts to the settings code and offers small tools on element
 * trees, XML text and colours. Each function is stateless; the two that take a node parse its JSON
 * afresh on every call and give a fixed text when it does not read.
 */
#include "api/settings_api.hpp"

#include "element/color.hpp"
#include "element/element_search.hpp"
#include "element/xml_escape.hpp"
#include "element/zenro_element.hpp"
#include "groupware/settings/mail_labels.hpp"
#include "groupware/settings/mail_rules.hpp"

namespace norva::engine::api {

std::string buildRuleXml(std::string_view rule_json) { return settings::build_rule_xml(rule_json); }
std::string parseRule(std::string_view item_json) { return settings::parse_rule(item_json); }

std::string buildMessageTagsXml(std::string_view labels_json) { return settings::build_message_tags_xml(labels_json); }
std::string parseMessageTagsXml(std::string_view element_json) { return settings::parse_message_tags(element_json); }
std::string buildFavoritesXml(std::string_view paths_json) { return settings::build_favorites_xml(paths_json); }
std::string parseFavoritesXml(std::string_view data_json) { return settings::parse_favorites(data_json); }

std::string findNode(std::string_view node_json, std::string_view tag) {
  const auto root = read_zenro_element_text(node_json);
  // Unreadable input and a missing tag both give the JSON word null, so the result still parses
  // and callers cannot tell the two apart.
  if (!root) return "null";
  const ZenroElement* found = find_element(*root, tag);
  // found is a bare pointer, so root stays a named local until the element is written out.
  return found ? write_element_json(*found) : "null";
}

std::string serializeXmlNode(std::string_view node_json) {
  const auto root = read_zenro_element_text(node_json);
  // The output here is XML, not JSON, so failure is an empty string rather than "null".
  return root ? write_element_xml(*root) : "";
}

std::string escapeXml(std::string_view s) { return escape_xml(s); }
std::string normalizeColor(std::string_view color) { return normalize_color(color); }

}  // namespace norva::engine::api
