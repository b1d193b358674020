/*
 * Builds extraction outcomes and turns them into JSON. text_result starts from no_text, so the
 * fields of a result without text are set in one place.
 */
#include "attachment_text/extracted_text.hpp"

#include "core/white_space.hpp"

namespace norva::attachment_text {

std::string_view text_status_name(TextStatus status) {
  switch (status) {
    case TextStatus::Ok:
      return "ok";
    case TextStatus::Empty:
      return "empty";
    case TextStatus::Error:
      return "error";
    case TextStatus::SkippedSize:
      return "skipped-size";
    case TextStatus::Encrypted:
      return "encrypted";
    case TextStatus::SkippedUnsupported:
      return "skipped-unsupported";
  }
  // Reached only for a value outside the enum. The switch has no default, so compilers can warn
  // when a new status lacks a name.
  return "error";
}

ExtractedText no_text(std::string_view extractor, TextStatus status, bool truncated) {
  ExtractedText result;
  result.extractor = extractor;
  result.truncated = truncated;
  result.status = status;
  return result;
}

ExtractedText text_result(std::string_view extractor, std::string text, bool truncated) {
  ExtractedText result = no_text(extractor, TextStatus::Empty, truncated);
  // Text such as " \n" stays Empty, and its white space is not kept. Trimming serves only this
  // test: other text is stored with its outer white space.
  if (trim_white_space(text).empty()) return result;
  result.text = std::move(text);
  result.status = TextStatus::Ok;
  return result;
}

json::OrderedValue extracted_text_json(const ExtractedText& result) {
  json::OrderedValue out = json::OrderedValue::object();
  out["text"] = result.text;
  out["extractor"] = result.extractor;
  // An unset page count is written as null, so the key is present in every result.
  out["pages"] = result.pages ? json::OrderedValue(*result.pages) : json::OrderedValue(nullptr);
  out["truncated"] = result.truncated;
  out["status"] = std::string(text_status_name(result.status));
  return out;
}

}  // namespace norva::attachment_text
