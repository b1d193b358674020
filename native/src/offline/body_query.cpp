#include "offline/body_query.hpp"

#include "offline/fts5_api.hpp"

namespace norva::offline {

namespace {

// The bytes FTS5 takes into a word outside quotes.
bool is_bareword_byte(unsigned char c) {
  return c >= 0x80 || c == '_' || c == 0x1a || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

}  // namespace

std::optional<std::vector<std::string_view>> plain_phrases(std::string_view query) {
  std::vector<std::string_view> phrases;
  size_t at = 0;
  while (at < query.size()) {
    if (is_fts5_space(query[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    if (query[at] == '"') {
      end = query.find('"', at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      phrases.push_back(query.substr(at + 1, end - at - 1));
      ++end;
    } else {
      while (end < query.size() && is_bareword_byte(static_cast<unsigned char>(query[end]))) ++end;
      if (end == at) return std::nullopt;
      const std::string_view word = query.substr(at, end - at);
      if (word == "AND" || word == "OR" || word == "NOT" || word == "NEAR") return std::nullopt;
      phrases.push_back(word);
    }
    // A phrase ends at white space or the end; anything else ("*", ":", "+",
    // a second quote, brackets) is syntax this way does not follow.
    if (end < query.size() && !is_fts5_space(query[end])) return std::nullopt;
    at = end;
  }
  if (phrases.empty()) return std::nullopt;
  return phrases;
}

}  // namespace norva::offline
