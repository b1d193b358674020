/*
 * Chooses an extractor for an attachment from its MIME type and file name, and runs it.
 * build_registry lists the rules in order of precedence, claiming_extractor takes the first one
 * that matches, and run_extractors turns every outcome, errors included, into an ExtractedText.
 * The registry is shared by all calls and is not changed after its first use.
 */
#include "attachment_text/extractors.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "attachment_text/ascii.hpp"
#include "attachment_text/html.hpp"
#include "attachment_text/pdf.hpp"
#include "attachment_text/plain_text.hpp"
#include "attachment_text/rtf.hpp"
#include "attachment_text/zip_xml_text.hpp"

namespace norva::attachment_text {

namespace {

using Extract = Result<ExtractedText> (*)(std::string_view bytes);

// An extractor described by the MIME types and file endings it claims.
class RuleExtractor final : public TextExtractor {
 public:
  RuleExtractor(std::string_view id, std::vector<std::string_view> mime_types, std::string_view mime_prefix,
                std::vector<std::string_view> endings, Extract extract)
      : id_(id),
        mime_types_(std::move(mime_types)),
        mime_prefix_(mime_prefix),
        endings_(std::move(endings)),
        extract_(extract) {}

  // Any one of three tests is enough: an equal MIME type, the MIME prefix, or the file ending.
  // Both inputs are lowered first, so "Report.PDF" matches ".pdf"; the rule's own strings must
  // already be lower case.
  bool matches(std::string_view mime_type, std::string_view file_name) const override {
    const std::string mime = ascii_lower(mime_type);
    // The whole string is compared, so a type with parameters, such as "text/html; charset=utf-8",
    // does not equal "text/html".
    if (std::find(mime_types_.begin(), mime_types_.end(), mime) != mime_types_.end()) return true;
    // An empty prefix means that the rule has none. Without the check it would match every type,
    // since every string starts with the empty one.
    if (!mime_prefix_.empty() && mime.starts_with(mime_prefix_)) return true;
    const std::string name = ascii_lower(file_name);
    return std::any_of(endings_.begin(), endings_.end(),
                       [&](std::string_view ending) { return name.ends_with(ending); });
  }
  Result<ExtractedText> extract(std::string_view bytes) const override { return extract_(bytes); }
  std::string_view name() const override { return id_; }

 private:
  // The views in this class own nothing, so a rule must be built from strings that live as long as
  // the registry, as the literals in build_registry do.
  std::string_view id_;
  std::vector<std::string_view> mime_types_;  // lower case
  std::string_view mime_prefix_;
  std::vector<std::string_view> endings_;
  // A plain function pointer, so a lambda given here must not capture anything.
  Extract extract_;
};

// Lets lists of different lengths share one call; `id` becomes the extractor name handed to the
// ZIP reader.
template <size_t N>
Result<ExtractedText> zip_members(std::string_view bytes, const std::array<std::string_view, N>& patterns,
                                  std::string_view id) {
  return extract_zip_xml_text(bytes, patterns, id);
}

constexpr std::array<std::string_view, 5> kOoxmlMembers = {"word/document.xml", "word/footnotes.xml",
                                                           "word/endnotes.xml", "xl/sharedStrings.xml", "ppt/slides/"};
constexpr std::array<std::string_view, 1> kOdfMembers = {"content.xml"};
constexpr std::array<std::string_view, 3> kEpubMembers = {".xhtml", ".html", ".htm"};

// Order matters, since the first match wins. "text/rtf" and "text/html" also fit the "text/"
// prefix of "plain", and ".html" is among its endings, so "plain" must stay last. A file
// "report.pdf" sent as "text/plain" goes to "pdf", whose ending is tested earlier.
std::vector<RuleExtractor> build_registry() {
  std::vector<RuleExtractor> list;
  list.emplace_back("pdf", std::vector<std::string_view>{"application/pdf"}, "", std::vector<std::string_view>{".pdf"},
                    &pdf_to_text);
  // No MIME types are listed for the office formats here and in "odf", so the file ending alone
  // decides.
  list.emplace_back("ooxml", std::vector<std::string_view>{}, "",
                    std::vector<std::string_view>{".docx", ".xlsx", ".pptx"},
                    [](std::string_view b) { return zip_members(b, kOoxmlMembers, "ooxml"); });
  list.emplace_back("odf", std::vector<std::string_view>{}, "", std::vector<std::string_view>{".odt", ".ods", ".odp"},
                    [](std::string_view b) { return zip_members(b, kOdfMembers, "odf"); });
  list.emplace_back("epub", std::vector<std::string_view>{"application/epub+zip"}, "",
                    std::vector<std::string_view>{".epub"},
                    [](std::string_view b) { return zip_members(b, kEpubMembers, "epub"); });
  list.emplace_back("rtf", std::vector<std::string_view>{"application/rtf", "text/rtf"}, "",
                    std::vector<std::string_view>{".rtf"},
                    [](std::string_view b) -> Result<ExtractedText> { return rtf_to_text(b); });
  list.emplace_back("html", std::vector<std::string_view>{"text/html"}, "",
                    std::vector<std::string_view>{".html", ".htm", ".xhtml"},
                    [](std::string_view b) -> Result<ExtractedText> { return html_to_text(b); });
  list.emplace_back(
      "plain",
      std::vector<std::string_view>{"text/plain", "text/markdown", "text/csv", "text/tab-separated-values",
                                    "application/json", "application/xml", "text/xml", "application/yaml", "text/yaml",
                                    "application/x-yaml", "application/x-toml"},
      "text/", std::vector<std::string_view>{".txt",  ".log",  ".md",   ".markdown", ".json", ".xml", ".yaml", ".yml",
                                             ".toml", ".ini",  ".conf", ".cfg",      ".srt",  ".vtt", ".csv",  ".tsv",
                                             ".sh",   ".bash", ".zsh",  ".ps1",      ".bat",  ".rs",  ".py",   ".js",
                                             ".ts",   ".vue",  ".css",  ".html",     ".htm"},
      [](std::string_view b) -> Result<ExtractedText> { return plain_to_text(b); });
  return list;
}

}  // namespace

std::span<const TextExtractor* const> extractor_registry() {
  // Built once, read-only afterwards: any thread may use it.
  static const std::vector<RuleExtractor> extractors = build_registry();
  // Holds pointers into `extractors`, so that vector must be complete before this one is built and
  // must never grow or be reordered afterwards. Both are static, which keeps the returned span
  // valid after the call.
  static const std::vector<const TextExtractor*> registry = [] {
    std::vector<const TextExtractor*> list;
    list.reserve(extractors.size());
    for (const RuleExtractor& extractor : extractors) list.push_back(&extractor);
    return list;
  }();
  return registry;
}

const TextExtractor* claiming_extractor(std::string_view mime_type, std::string_view file_name) {
  for (const TextExtractor* extractor : extractor_registry()) {
    if (extractor->matches(mime_type, file_name)) return extractor;
  }
  // Null tells the caller that no rule claims the file; run_extractors answers it with the
  // extractor name "none".
  return nullptr;
}

ExtractedText run_extractors(std::string_view bytes, std::string_view mime_type, std::string_view file_name) {
  // Checked before any rule is tried, so even an unsupported type is reported as SkippedSize when
  // it is too large. Exactly kMaxExtractBytes is still accepted; one byte more is not.
  if (bytes.size() > kMaxExtractBytes) return no_text("registry", TextStatus::SkippedSize, true);
  const TextExtractor* extractor = claiming_extractor(mime_type, file_name);
  if (!extractor) return no_text("none", TextStatus::SkippedUnsupported);
  auto result = extractor->extract(bytes);
  if (result.ok()) return std::move(*result);
  // The extractor's error text is dropped here; only its name and the Error status reach the
  // caller, so one broken file cannot fail a whole batch.
  return no_text(extractor->name(), TextStatus::Error);
}

}  // namespace norva::attachment_text
