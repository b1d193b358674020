// The composer's MIME text (multipart/alternative, both parts
// quoted-printable) and the HTML text tools around it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine {

// Empty when the message does not read as a `ComposeMessage`.
std::string build_mime_message(std::string_view message_json, std::string_view boundary);
std::string encode_quoted_printable(std::string_view text);
std::string html_to_text(std::string_view html);
// Pasted images (data URIs) become inline parts named from the host clock.
std::string extract_inline_images(std::string_view html);
std::string sanitize_filename(std::string_view name);
std::string wrap_long_lines(std::string_view text, uint32_t max_length);

}  // namespace norva::engine
