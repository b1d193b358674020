// Every attachment text family but PDF on arbitrary bytes: the first byte
// picks the family (the last one wraps the rest as the document member of a
// .docx); the result must be the family's, Ok with non-blank UTF-8 text or
// another status without text, and never a crash or an unbounded read.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "attachment_text/extractors.hpp"
#include "attachment_text/support/documents.hpp"
#include "core/json/utf8.hpp"
#include "core/white_space.hpp"

namespace {

struct Family {
  std::string_view mime, file_name, extractor;
};

constexpr std::array<Family, 7> kFamilies{{
    {"", "a.docx", "ooxml"},
    {"", "a.odt", "odf"},
    {"application/epub+zip", "", "epub"},
    {"text/rtf", "", "rtf"},
    {"text/html", "", "html"},
    {"text/plain", "", "plain"},
    {"", "member.docx", "ooxml"},
}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norva::attachment_text;
  if (size == 0) return 0;
  const Family& family = kFamilies[data[0] % kFamilies.size()];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % kFamilies.size() == kFamilies.size() - 1)
    bytes = norva::testing::build_zip({{"word/document.xml", bytes}});

  const ExtractedText result = run_extractors(bytes, family.mime, family.file_name);
  if (result.extractor != family.extractor || result.pages.has_value()) std::abort();
  if (result.status == TextStatus::Ok) {
    if (!norva::json::is_valid_utf8(result.text) || norva::trim_white_space(result.text).empty()) std::abort();
  } else if (!result.text.empty() || (result.status != TextStatus::Empty && result.status != TextStatus::Error)) {
    std::abort();
  }
  return 0;
}
