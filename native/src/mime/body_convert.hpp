// Conversions between the two body kinds, for a body position whose part is
// of the other kind.
#pragma once

#include <string>
#include <string_view>

namespace norva::mime {

// Escaped text with line breaks as <br>.
std::string text_to_html(std::string_view text);

// Tags dropped (with the content of script, style and head), block ends and
// <br> as line breaks, the common entities and numeric references decoded.
std::string html_to_text(std::string_view html);

}  // namespace norva::mime
