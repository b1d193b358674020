// RTF to plain text: control words and the font, colour, style, info and
// picture groups dropped.
#pragma once

#include <string_view>

#include "attachment_text/extracted_text.hpp"

namespace norva::attachment_text {

ExtractedText rtf_to_text(std::string_view bytes);

}  // namespace norva::attachment_text
