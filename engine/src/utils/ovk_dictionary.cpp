/*
 * Reads the notation in one forward pass without a strict grammar: it finds the next quoted key,
 * collects the numbers up to the closing bracket, stores them under the key and goes on behind it.
 * Malformed text raises no error; the scan ends when no complete quoted key is left.
 */
#include "utils/ovk_dictionary.hpp"

#include "core/json/value.hpp"
#include "utils/text.hpp"

namespace norva::engine {

namespace {

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string parse_ovk_dictionary(std::string_view text) {
  std::string_view rest = trim(text);
  if (!rest.empty() && rest.front() == '{') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '}') rest.remove_suffix(1);

  json::Value out = json::Value::object();
  size_t pos = 0;
  for (;;) {
    pos = rest.find('"', pos);
    if (pos == std::string_view::npos) break;
    const size_t close = rest.find('"', pos + 1);
    if (close == std::string_view::npos) break;
    const std::string key(rest.substr(pos + 1, close - pos - 1));

    pos = close + 1;
    while (pos < rest.size() && (rest[pos] == '=' || rest[pos] == '(')) ++pos;
    size_t end = rest.find(')', pos);
    // Without a closing bracket the list runs to the end of the text.
    if (end == std::string_view::npos) end = rest.size();

    json::Value numbers = json::Value::array();
    for (std::string_view piece : split(rest.substr(pos, end - pos), ',')) {
      piece = trim(piece);
      if (!piece.empty() && piece.front() == '#') piece.remove_prefix(1);
      // A piece that is not a number is left out: (#1,x,#3) gives [1,3] and () gives an empty
      // list.
      if (const auto n = parse_u64(piece)) numbers.push_back(*n);
    }
    // A key that occurs twice keeps its last list.
    out[key] = std::move(numbers);

    pos = end < rest.size() ? end + 1 : end;
    while (pos < rest.size() && (is_ascii_space(rest[pos]) || rest[pos] == ';')) ++pos;
  }
  return json::to_text(out);
}

}  // namespace norva::engine
