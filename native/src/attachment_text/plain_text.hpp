// Plain-text attachments: UTF-8 when they are valid UTF-8, legacy decoding
// otherwise.
#pragma once

#include <string_view>

#include "attachment_text/extracted_text.hpp"

namespace norva::attachment_text {

ExtractedText plain_to_text(std::string_view bytes);

}  // namespace norva::attachment_text
