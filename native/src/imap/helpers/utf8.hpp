// The few UTF-8 facts the helpers need.
#pragma once

#include <string>
#include <string_view>

namespace norva::imap {

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid part.
std::string utf8_lossy(std::string_view bytes);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace norva::imap
