/*
 * Builds ZIP archives in memory with libzip, and the XML of a small word processing document to
 * put in them. patch_declared_size then edits a finished archive in place, so that its headers
 * declare another size than the data has.
 */
#include <zip.h>

#include <stdexcept>

#include "attachment_text/support/documents.hpp"

namespace norva::testing {

namespace {

// Goes character by character, so the "&" of an inserted entity is not escaped again.
std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// ZIP numbers are little-endian. The unsigned casts keep bytes above 127 from spreading their
// sign.
uint16_t read_u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

// Low byte first: 258 is written as 02 01 00 00.
void write_u32(std::string& s, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string build_zip(const std::vector<ZipMember>& members) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  if (archive == nullptr) throw std::runtime_error("zip: cannot start an archive");
  // zip_close releases the archive's reference to the buffer; this extra one keeps the buffer
  // readable afterwards.
  zip_source_keep(buffer);
  for (const ZipMember& member : members) {
    // The data is not copied, and libzip reads it only in zip_close, so `members` has to stay
    // unchanged until then.
    zip_source_t* data = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip: cannot add " + member.name);
    zip_set_file_compression(archive, index, ZIP_CM_DEFLATE, 9);
    if (member.aes_encrypted && zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "secret") != 0)
      throw std::runtime_error("zip: cannot encrypt " + member.name);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip: cannot write the archive");
  zip_stat_t stat;
  zip_source_stat(buffer, &stat);
  std::string out(stat.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&err);
  return out;
}

void patch_declared_size(std::string& zip, std::string_view name, uint32_t size) {
  int patched = 0;
  for (size_t at = 0; at + 46 <= zip.size(); ++at) {
    // A local header has its name at offset 30, the name's length at 26 and the uncompressed size
    // at 22; for the central header below these are 46, 28 and 24. Comparing the length keeps "a"
    // from matching "a.txt".
    if (zip.compare(at, 4, "PK\x03\x04") == 0 && zip.compare(at + 30, name.size(), name) == 0 &&
        read_u16(zip, at + 26) == name.size()) {
      write_u32(zip, at + 22, size);
      ++patched;
    } else if (zip.compare(at, 4, "PK\x01\x02") == 0 && zip.compare(at + 46, name.size(), name) == 0 &&
               read_u16(zip, at + 28) == name.size()) {
      write_u32(zip, at + 24, size);
      ++patched;
    }
  }
  // One local and one central header are expected, so an absent name throws, and so does a
  // repeated one.
  if (patched != 2) throw std::runtime_error("zip: member headers not found");
}

std::string docx_document_xml(const std::vector<std::string>& paragraphs) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (const std::string& p : paragraphs)
    xml += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + xml_escaped(p) + "</w:t></w:r></w:p>";
  xml += "</w:body></w:document>";
  return xml;
}

}  // namespace norva::testing
