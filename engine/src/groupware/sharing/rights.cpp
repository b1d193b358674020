/*
 * Interprets rights texts by searching them for single letters and translates between such texts
 * and named presets. The wording and the yes/no questions ignore letter order, but the preset
 * lookup compares whole texts. The two path functions at the end are independent of the rights and
 * only look at a leading "~".
 */
#include "groupware/sharing/rights.hpp"

#include <array>
#include <utility>

#include "utils/utf8.hpp"

namespace norva::engine::sharing {

namespace {

constexpr std::string_view kLetters = "lrswipcda";

// The order of the letters matters, since preset_from_rights compares the whole text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPresets = {{
    {"readOnly", "lrs"},
    {"readWrite", "lrswid"},
    {"editor", "lrswicd"},
    {"full", "acdilrswp"},
}};

// Rights letters are ASCII, and an ASCII byte never sits inside a longer
// UTF-8 character, so a byte search is a character search.
bool contains(std::string_view rights, char letter) { return rights.find(letter) != std::string_view::npos; }

}  // namespace

std::string format_rights(std::string_view rights) {
  // Rows are in output order, and "w" or "i" alone is enough for Write. "lrswid" reads "Read,
  // Write, Delete"; "ls" has no row and ends as "No access".
  const std::pair<bool, std::string_view> words[] = {
      {contains(rights, 'r'), "Read"},   {contains(rights, 'w') || contains(rights, 'i'), "Write"},
      {contains(rights, 'd'), "Delete"}, {contains(rights, 'c'), "Create"},
      {contains(rights, 'a'), "Admin"},
  };
  std::string out;
  for (const auto& [held, word] : words) {
    if (!held) continue;
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out.empty() ? "No access" : out;
}

std::string rights_from_preset(std::string_view preset) {
  for (const auto& [name, rights] : kPresets) {
    if (name == preset) return std::string(rights);
  }
  return "";
}

std::string preset_from_rights(std::string_view rights) {
  if (rights.empty()) return "none";
  for (const auto& [name, preset_rights] : kPresets) {
    if (preset_rights == rights) return std::string(name);
  }
  // Reached when no preset text is equal: "lrswipcda" is still "full" because of its "a", while
  // "srl" is "custom" although it has the letters of readOnly.
  return contains(rights, 'a') ? "full" : "custom";
}

std::vector<std::string> rights_letters(std::string_view rights) {
  std::vector<std::string> out;
  for (const char c : rights) {
    if (kLetters.find(c) != std::string_view::npos) out.emplace_back(1, c);
  }
  return out;
}

bool has_right(std::string_view rights, std::string_view right) {
  if (right.empty()) return contains(rights, ' ');
  uint32_t cp = 0;
  size_t length = decode_utf8(right, 0, cp);
  if (length == 0) length = 1;  // not UTF-8: the first byte stands for itself
  // The whole first character is searched for, all its bytes together, and the rest of the text is
  // ignored: "write" asks only about "w".
  return rights.find(right.substr(0, length)) != std::string_view::npos;
}

bool can_read(std::string_view rights) { return contains(rights, 'r'); }
bool can_write(std::string_view rights) { return contains(rights, 'w') || contains(rights, 'i'); }
bool can_delete(std::string_view rights) { return contains(rights, 'd'); }
bool is_admin(std::string_view rights) { return contains(rights, 'a'); }

bool is_shared_path(std::string_view path) { return path.starts_with('~'); }

std::string owner_from_path(std::string_view path) {
  if (!is_shared_path(path)) return "";
  const std::string_view rest = path.substr(1);
  // Without a slash, find gives npos and substr takes everything: "~ann/docs" and "~ann" both give
  // "ann", and "~/docs" gives the empty text.
  return std::string(rest.substr(0, rest.find('/')));
}

}  // namespace norva::engine::sharing
