/*
 * Cuts address lists into entries and writes them as JSON. split_addresses and parse_recipients
 * build on split_address_list, which respects quotes and brackets, while parse_addresses cuts at
 * every comma. The two parsers also differ in their keys: one writes realName only when there is a
 * name, the other writes name every time.
 */
#include "email/addresses.hpp"

#include "utils/json_text.hpp"
#include "utils/text.hpp"

namespace norva::engine {

namespace {

std::string_view trim_chars(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> split_address_list(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  bool in_double = false, in_single = false, in_brackets = false;
  auto end_piece = [&] {
    // The trimmed view points into piece, so it has to be copied out before piece is cleared.
    const std::string_view kept = trim(piece);
    if (!kept.empty()) out.emplace_back(kept);
    piece.clear();
  };
  for (char c : text) {
    if (c == '"' && !in_single && !in_brackets) {
      in_double = !in_double;
    } else if (c == '\'' && !in_double && !in_brackets) {
      // Once open, single quotes close at the next apostrophe; the blank test applies only to
      // opening them.
      if (in_single || trim(piece).empty()) in_single = !in_single;
    } else if (c == '<' && !in_double && !in_single) {
      in_brackets = true;
    } else if (c == '>' && !in_double && !in_single) {
      in_brackets = false;
    } else if (c == ',' && !in_double && !in_single && !in_brackets) {
      end_piece();
      continue;
    }
    // Quotes and brackets stay in the entry; only the separating comma is dropped.
    piece.push_back(c);
  }
  // The last entry has no comma after it, so it is ended here.
  end_piece();
  return out;
}

std::string split_addresses(std::string_view text) {
  std::string out;
  JsonText(out).strings(split_address_list(text));
  return out;
}

std::string parse_recipients(std::string_view text) {
  std::string out;
  JsonText w(out);
  w.begin_array();
  for (const auto& entry : split_address_list(text)) {
    const std::string_view piece = trim(entry);
    const size_t lt = piece.find('<');
    // The search starts after "<", so a ">" in front of it is not taken for the closing one.
    const size_t gt = lt == std::string_view::npos ? lt : piece.find('>', lt + 1);
    if (gt != std::string_view::npos) {
      const std::string_view email = trim(piece.substr(lt + 1, gt - lt - 1));
      // For "\"Doe, J\" <j@x>" the name becomes Doe, J without its quotes.
      const std::string_view name = trim(trim_chars(trim(piece.substr(0, lt)), "\""));
      if (!email.empty()) {
        w.begin_object().key("email").string(email);
        if (!name.empty()) w.key("realName").string(name);
        w.end_object();
        continue;
      }
    }
    // Reached without a complete bracket pair or with nothing inside it: "Jo <>" gives the email
    // "Jo".
    std::string bare;
    for (char c : piece) {
      if (c != '<' && c != '>') bare.push_back(c);
    }
    const std::string_view email = trim(bare);
    if (!email.empty()) w.begin_object().key("email").string(email).end_object();
  }
  w.end_array();
  return out;
}

std::string parse_addresses(std::string_view text) {
  std::string out;
  JsonText w(out);
  w.begin_array();
  for (std::string_view piece : split(text, ',')) {
    piece = trim(piece);
    if (piece.empty()) continue;
    // Searching from the end takes the last pair when the piece holds several.
    const size_t lt = piece.rfind('<');
    const size_t gt = piece.rfind('>');
    if (lt != std::string_view::npos && gt != std::string_view::npos && lt < gt) {
      w.begin_object().key("email").string(piece.substr(lt + 1, gt - lt - 1));
      w.key("name").string(trim_chars(trim(piece.substr(0, lt)), "'\"")).end_object();
    } else if (contains(piece, "@")) {
      // A piece without brackets counts only if it has an "@"; others are dropped.
      w.begin_object().key("email").string(piece).key("name").string("").end_object();
    }
  }
  w.end_array();
  return out;
}

}  // namespace norva::engine
