// Attachments made on the spot for the extractor tests and benchmarks: PDFs
// drawn with cairo (qpdf adds a password), ZIP archives written with libzip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norva::testing {

// One page per entry, each line of the entry drawn as a line of text; an
// empty entry is a blank page.
std::string draw_pdf(const std::vector<std::string>& pages);

// `pdf` encrypted by qpdf so that it opens only with `user_password`.
std::string encrypt_pdf(const std::string& pdf, const std::string& user_password);

struct ZipMember {
  std::string name;
  std::string data;
  bool aes_encrypted = false;
};

// Members deflated, in the given order.
std::string build_zip(const std::vector<ZipMember>& members);

// Sets the uncompressed size that the local and central headers of member
// `name` declare.
void patch_declared_size(std::string& zip, std::string_view name, uint32_t size);

// A minimal word processing document whose body holds one paragraph per
// entry of `paragraphs` (text escaped).
std::string docx_document_xml(const std::vector<std::string>& paragraphs);

}  // namespace norva::testing
