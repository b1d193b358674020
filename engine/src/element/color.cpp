/*
 * Brings three-digit hex colours to the six-digit upper-case form and fills in a default for empty
 * text.
 */
#include "element/color.hpp"

#include <cctype>

namespace norva::engine {

std::string normalize_color(std::string_view color) {
  if (color.empty()) return "#4B5563";
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (color.size() != 4 || color[0] != '#' || !hex(color[1]) || !hex(color[2]) || !hex(color[3])) {
    return std::string(color);
  }
  std::string out = "#";
  // Each digit is written twice, so "#1af" gives "#11AAFF".
  for (const char c : color.substr(1)) out.append(2, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return out;
}

}  // namespace norva::engine
