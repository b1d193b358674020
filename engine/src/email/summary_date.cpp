#include "email/summary_date.hpp"

#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace norva::engine {

std::string parse_date(std::string_view text) {
  // Positions are bytes: any text this long with a "T" and no "-" is taken
  // apart at the same places, unless a cut would split a character.
  if (text.size() < 15 || !contains(text, "T") || contains(text, "-")) return std::string(text);
  for (size_t cut : {4, 6, 8, 9, 11, 13, 15}) {
    if (!is_char_boundary(text, cut)) return std::string(text);
  }
  std::string out;
  out.reserve(19);
  out.append(text.substr(0, 4)).append("-").append(text.substr(4, 2)).append("-");
  out.append(text.substr(6, 2)).append("T").append(text.substr(9, 2)).append(":");
  out.append(text.substr(11, 2)).append(":").append(text.substr(13, 2));
  return out;
}

}  // namespace norva::engine
