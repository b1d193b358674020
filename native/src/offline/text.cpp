/*
 * Folds white space in one pass, writing a space only once more text follows.
 */
#include "offline/text.hpp"

namespace norva::offline {

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  size_t at = 0;
  for_each_char(text, [&](char32_t c, size_t n) {
    if (is_white_space(c)) {
      // Stays false for leading white space, while out is empty.
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(text.substr(at, n));
    }
    at += n;
  });
  return out;
}

}  // namespace norva::offline
