#include "attachment_text/pdf.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>

#include "attachment_text/ascii.hpp"
#include "core/json/utf8.hpp"

namespace norva::attachment_text {

namespace {

// poppler's global state is not known to be safe across threads: one
// document at a time.
std::mutex& poppler_mutex() {
  static std::mutex mutex;
  return mutex;
}

// poppler writes its complaints about damaged files to stderr otherwise.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

Result<std::string> pdf_document_text(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return error("the PDF document is too large");
  quiet_poppler();
  std::lock_guard lock(poppler_mutex());
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) return error("not a readable PDF document");
  // Asking a locked document for its pages crashes poppler.
  if (doc->is_locked()) return error("the PDF document needs a password");
  std::string text;
  const int count = doc->pages();
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += '\n';
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text().to_utf8();
    text.append(utf8.begin(), utf8.end());
  }
  if (!json::is_valid_utf8(text)) text = json::utf8_lossy(text);
  return text;
}

Result<ExtractedText> pdf_to_text(std::string_view bytes) {
  auto text = pdf_document_text(bytes);
  if (!text.ok()) {
    const std::string message = ascii_lower(text.error());
    if (message.find("encrypt") != std::string::npos || message.find("password") != std::string::npos)
      return no_text("pdf", TextStatus::Encrypted);
    return Error{text.error()};
  }
  return text_result("pdf", std::move(*text));
}

}  // namespace norva::attachment_text
