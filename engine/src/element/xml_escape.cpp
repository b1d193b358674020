/*
 * Escapes text with one pass per rule, each over the result of the previous one, so the order of
 * the rules matters.
 */
#include "element/xml_escape.hpp"

namespace norva::engine {

std::string replace_in_order(std::string_view s, std::initializer_list<std::pair<char, std::string_view>> rules) {
  std::string out(s);
  for (const auto& [c, entity] : rules) {
    if (out.find(c) == std::string::npos) continue;
    std::string next;
    next.reserve(out.size() + entity.size());
    for (const char ch : out) {
      if (ch == c) {
        next.append(entity);
      } else {
        next.push_back(ch);
      }
    }
    out = std::move(next);
  }
  return out;
}

std::string escape_xml(std::string_view s) {
  // The ampersand has to come first: after the "<" rule it would turn "&lt;" into "&amp;lt;".
  return replace_in_order(s, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&apos;"}});
}

std::string escape_xml_keep_apostrophe(std::string_view s) {
  return replace_in_order(s, {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}});
}

}  // namespace norva::engine
