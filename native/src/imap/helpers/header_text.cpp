/*
 * Converts header texts in both directions, with GMime decoding received words, and folds long
 * texts into lines. Address lists are built on the word encoder, which touches only the display
 * name.
 */
#include "imap/helpers/header_text.hpp"

#include <gmime/gmime.h>

#include <mutex>

#include "core/base64.hpp"

namespace norva::imap {

std::string encode_header_word(std::string_view text) {
  bool plain = true;
  for (char c : text) {
    // A literal "=" or "?" could be read as an encoded word. "Jörg" becomes
    // "=?UTF-8?B?SsO2cmc=?=".
    if (static_cast<unsigned char>(c) >= 0x80 || c == '=' || c == '?' || c == '\r' || c == '\n') plain = false;
  }
  if (plain) return std::string(text);
  return "=?UTF-8?B?" + base64_encode(text) + "?=";
}

std::string format_mailbox_address(const std::vector<records::MailAddress>& addresses) {
  std::string out;
  for (const auto& a : addresses) {
    if (!out.empty()) out += ", ";
    out += a.name.empty() ? a.email : encode_header_word(a.name) + " <" + a.email + ">";
  }
  return out;
}

std::string decode_header_text(std::string_view text) {
  if (text.find("=?") == std::string_view::npos) return std::string(text);
  static std::once_flag ready;
  // GMime must be initialised before its first use, and only once across threads.
  std::call_once(ready, [] { g_mime_init(); });
  std::string input(text);
  char* decoded = g_mime_utils_header_decode_text(nullptr, input.c_str());
  std::string out = decoded ? decoded : "";
  g_free(decoded);
  return out.empty() ? input : out;
}

std::string wrap_text_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 38);
  size_t in_line = 0;
  for (char c : text) {
    // Continuation bytes are not counted, so a break never splits a character.
    bool starts_char = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts_char) {
      if (in_line == 76) {
        out += "\r\n";
        in_line = 0;
      }
      ++in_line;
    }
    out += c;
  }
  return out;
}

}  // namespace norva::imap
