// The outcome of one attempt to turn an attachment into plain text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace norva::attachment_text {

enum class TextStatus { Ok, Empty, Error, SkippedSize, Encrypted, SkippedUnsupported };

// The text a status is stored and sent under ("skipped-size", ...).
std::string_view text_status_name(TextStatus status);

struct ExtractedText {
  std::string text;  // empty unless `status` is Ok
  std::string extractor;
  std::optional<uint32_t> pages;  // no extractor counts pages
  bool truncated = false;
  TextStatus status = TextStatus::Empty;
};

// A result without text: every status but Ok.
ExtractedText no_text(std::string_view extractor, TextStatus status, bool truncated = false);

// Ok with `text` when it holds anything but white space, else Empty.
ExtractedText text_result(std::string_view extractor, std::string text, bool truncated = false);

// {text, extractor, pages, truncated, status} in that order.
json::OrderedValue extracted_text_json(const ExtractedText& result);

}  // namespace norva::attachment_text
