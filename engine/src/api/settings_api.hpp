// Mail rules, message tags, favourite mailboxes and the element-tree
// utilities as plain functions: texts in, texts out. The WebAssembly exports
// wrap these.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::api {

// Mail rules
std::string buildRuleXml(std::string_view rule_json);
std::string parseRule(std::string_view item_json);

// Message tags and favourite mailboxes
std::string buildMessageTagsXml(std::string_view labels_json);
std::string parseMessageTagsXml(std::string_view element_json);
std::string buildFavoritesXml(std::string_view paths_json);
std::string parseFavoritesXml(std::string_view data_json);

// Element trees, XML text and colours
std::string findNode(std::string_view node_json, std::string_view tag);
std::string serializeXmlNode(std::string_view node_json);
std::string escapeXml(std::string_view s);
std::string normalizeColor(std::string_view color);

}  // namespace norva::engine::api
