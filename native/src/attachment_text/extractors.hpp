// The seven attachment text extractors and the dispatcher that picks one by
// MIME type or file name.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "attachment_text/extracted_text.hpp"
#include "core/result.hpp"

namespace norva::attachment_text {

// Larger inputs are not given to any extractor.
inline constexpr size_t kMaxExtractBytes = 20 * 1024 * 1024;

class TextExtractor {
 public:
  virtual ~TextExtractor() = default;
  // Whether this extractor claims an attachment; either text may be empty.
  virtual bool matches(std::string_view mime_type, std::string_view file_name) const = 0;
  virtual Result<ExtractedText> extract(std::string_view bytes) const = 0;
  virtual std::string_view name() const = 0;
};

// pdf, ooxml, odf, epub, rtf, html, plain: the order in which they are asked.
std::span<const TextExtractor* const> extractor_registry();

// The first extractor of the registry that claims the attachment, or null.
const TextExtractor* claiming_extractor(std::string_view mime_type, std::string_view file_name);

// Never fails: a failed extraction is status Error with the extractor's id.
ExtractedText run_extractors(std::string_view bytes, std::string_view mime_type, std::string_view file_name);

}  // namespace norva::attachment_text
