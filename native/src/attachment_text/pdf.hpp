// PDF attachments through poppler.
#pragma once

#include <string>
#include <string_view>

#include "attachment_text/extracted_text.hpp"
#include "core/result.hpp"

namespace norva::attachment_text {

// The text of every page, pages joined by a line feed. A document that needs
// a password fails with a text holding "password".
Result<std::string> pdf_document_text(std::string_view bytes);

// Ok or Empty; Encrypted when the document is locked; other failures fail.
Result<ExtractedText> pdf_to_text(std::string_view bytes);

}  // namespace norva::attachment_text
