// A text as a double-quoted string: each backslash doubled, each double quote
// preceded by a backslash. The IMAP quoted-string form of mailbox names.
#pragma once

#include <string>
#include <string_view>

namespace norva::imap {

inline std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace norva::imap
