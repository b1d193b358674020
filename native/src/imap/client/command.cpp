/*
 * Builds an IMAP command as a list of pieces, line text alternating with literals, and formats the
 * UID sets that go into it. The builder calls write a leading space and their argument, then
 * return the command, so calls chain in the order the server must see them. A refused argument is
 * left out and the first refusal stays in invalid_, so pieces() is only meaningful while invalid()
 * is empty.
 */
#include "imap/client/command.hpp"

#include <charconv>

#include "imap/helpers/json_quote.hpp"

namespace norva::imap {

namespace {

// Narrower than printable ASCII: the space, bytes from 0x7f up and IMAP's special characters are
// out, while "}" and "[" pass.
bool is_atom_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '{':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
      return false;
    default:
      return true;
  }
}

bool is_seven_bit(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
  }
  return true;
}

}  // namespace

UidSet UidSet::of(const std::vector<uint32_t>& uids) {
  UidSet set;
  for (uint32_t uid : uids) {
    if (!set.text_.empty()) set.text_ += ',';
    set.text_ += std::to_string(uid);
  }
  return set;
}

UidSet UidSet::from(uint32_t start) {
  UidSet set;
  set.text_ = std::to_string(start) + ":*";
  return set;
}

Result<UidSet> UidSet::parse(std::string_view text) {
  std::vector<uint32_t> uids;
  size_t pos = 0;
  while (true) {
    size_t comma = text.find(',', pos);
    std::string_view part = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    uint32_t uid = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), uid);
    // Demanding full consumption refuses ranges too: "4:9" stops at ":" after reading 4. "3,,5"
    // and "3," fail on the empty part, and 4294967296 overflows uint32_t.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || uid == 0) {
      return error("validate: uid `" + std::string(part) + "` is not a message number");
    }
    uids.push_back(uid);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return of(uids);
}

bool is_flag_atom(std::string_view flag) {
  if (!flag.empty() && flag.front() == '\\') flag.remove_prefix(1);
  if (flag.empty()) return false;
  for (char c : flag) {
    if (!is_atom_char(c)) return false;
  }
  return true;
}

Command::Command(std::string_view verb) : verb_(verb) { text(verb); }

void Command::text(std::string_view s) {
  // Consecutive text shares one piece; after a literal a new one starts, so line text never gets
  // appended to literal bytes.
  if (pieces_.empty() || pieces_.back().literal) pieces_.push_back(CommandPiece{false, {}});
  pieces_.back().bytes.append(s);
}

bool Command::refuse_line_break(std::string_view s, std::string_view what) {
  if (s.find_first_of("\r\n") == std::string_view::npos && s.find('\0') == std::string_view::npos) return false;
  if (!invalid_) invalid_ = "validate: " + std::string(what) + " holds a line break";
  return true;
}

Command& Command::raw(std::string_view s) {
  if (!refuse_line_break(s, "command text")) {
    text(" ");
    text(s);
  }
  return *this;
}

Command& Command::quoted(std::string_view s) {
  if (!refuse_line_break(s, "mailbox name")) {
    text(" ");
    text(json_quote(s));
  }
  return *this;
}

Command& Command::string(std::string_view s) {
  if (refuse_line_break(s, "credential")) return *this;
  if (is_seven_bit(s)) {
    text(" ");
    text(json_quote(s));
    return *this;
  }
  return literal(std::string(s));
}

Command& Command::literal(std::string bytes) {
  text(" ");
  pieces_.push_back(CommandPiece{true, std::move(bytes)});
  return *this;
}

Command& Command::uids(const UidSet& set) {
  // Leaving the set out silently would let the next argument slide into its place, so an empty one
  // is an error.
  if (set.empty()) {
    if (!invalid_) invalid_ = "validate: empty uid set";
    return *this;
  }
  text(" ");
  text(set.text());
  return *this;
}

Command& Command::flag_list(const std::vector<std::string>& flags) {
  // No flags gives "()", which in a STORE FLAGS clears them all.
  std::string list = "(";
  for (const auto& f : flags) {
    if (!is_flag_atom(f)) {
      if (!invalid_) invalid_ = "validate: flag `" + f + "` is not an IMAP atom";
      return *this;
    }
    if (list.size() > 1) list += ' ';
    list += f;
  }
  list += ')';
  text(" ");
  text(list);
  return *this;
}

}  // namespace norva::imap
