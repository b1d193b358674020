/*
 * Turns the bytes of an attachment into a plain text result, dropping a UTF-8 mark first because
 * valid input is copied unchanged.
 */
#include "attachment_text/plain_text.hpp"

#include <string>

#include "attachment_text/legacy_text.hpp"
#include "core/json/utf8.hpp"

namespace norva::attachment_text {

ExtractedText plain_to_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string text = json::is_valid_utf8(bytes) ? std::string(bytes) : decode_legacy(bytes);
  return text_result("plain", std::move(text));
}

}  // namespace norva::attachment_text
