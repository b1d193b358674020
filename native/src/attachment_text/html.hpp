// HTML to plain text: scripts, styles and tags dropped, white space folded,
// the six common named entities decoded.
#pragma once

#include <string_view>

#include "attachment_text/extracted_text.hpp"

namespace norva::attachment_text {

ExtractedText html_to_text(std::string_view bytes);

}  // namespace norva::attachment_text
