// Text of the XML members of a ZIP archive (Office Open XML, OpenDocument,
// EPUB), gathered in archive order up to a cap.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "attachment_text/extracted_text.hpp"
#include "core/result.hpp"

namespace norva::attachment_text {

// Gathering stops once the text is longer than this; `truncated` is set.
inline constexpr size_t kZipTextCap = 5 * 1024 * 1024;
// At most this much of one member is decompressed; the rest is not read, so
// a forged size or a deflate bomb cannot take the memory.
inline constexpr size_t kZipMemberReadLimit = 64 * 1024 * 1024;

// A pattern beginning with "." matches names ending with it, any other one
// names containing it (ASCII case aside). Fails with "zip open: ..." only.
Result<ExtractedText> extract_zip_xml_text(std::string_view bytes, std::span<const std::string_view> patterns,
                                           std::string_view extractor);

}  // namespace norva::attachment_text
