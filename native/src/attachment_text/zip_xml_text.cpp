/*
 * Opens a ZIP archive held in memory and collects the character data of the members whose names
 * match the caller's patterns. Each chosen member is decompressed whole by read_member, up to its
 * limit, then walked event by event by gather_xml_text, which appends to one string shared by all
 * members. The text cap is tested both between members and between events. A member that cannot be
 * read or whose XML breaks off does not fail the call; only opening the archive can.
 */
#include "attachment_text/zip_xml_text.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "attachment_text/ascii.hpp"
#include "attachment_text/xml_events.hpp"
#include "core/json/utf8.hpp"
#include "core/white_space.hpp"

namespace norva::attachment_text {

namespace {

// Discarding closes the archive without writing anything back, and releases the source the archive
// took over on opening.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The message belongs to the error object, so it is copied before zip_error_fini frees it. The
// error must not be used again afterwards.
std::string zip_error_text(zip_error_t& err) {
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

// Both sides must already be in lower case. ".xml" matches "word/document.xml" but not
// "a.xml.bak", while "document" matches anywhere in the path. With no patterns nothing matches.
bool name_matches(const std::string& lower_name, const std::vector<std::string>& lower_patterns) {
  return std::any_of(lower_patterns.begin(), lower_patterns.end(), [&](const std::string& pattern) {
    return pattern.starts_with('.') ? lower_name.ends_with(pattern) : lower_name.find(pattern) != std::string::npos;
  });
}

// The member's bytes up to the read limit; nothing when reading fails.
std::optional<std::string> read_member(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_uint64_t declared = 0;
  // The declared size is only a hint for the reservation below; an absent or wrong one changes the
  // number of reallocations, not the bytes returned.
  if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) declared = stat.size;
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, index, 0));
  if (!file) return std::nullopt;
  std::string data;
  data.reserve(static_cast<size_t>(std::min<zip_uint64_t>(declared, kZipMemberReadLimit)));
  constexpr size_t kChunk = 64 * 1024;
  // A member longer than the limit is cut there and still returned, so its XML may stop in the
  // middle of an element.
  while (data.size() < kZipMemberReadLimit) {
    const size_t at = data.size();
    // The string is grown before each read and cut back to what arrived. With 10 KiB left below
    // the limit, the request is 10 KiB and not a whole chunk.
    data.resize(at + std::min(kChunk, kZipMemberReadLimit - at));
    const zip_int64_t got = zip_fread(file.get(), data.data() + at, data.size() - at);
    // A failure midway, such as damaged compressed data, also drops the bytes already read.
    if (got < 0) return std::nullopt;
    data.resize(at + static_cast<size_t>(got));
    if (got == 0) break;
  }
  return data;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// Appends the member's character data, each non-blank piece followed by a
// space, until the gathered text passes the cap or the XML breaks off.
void gather_xml_text(std::string_view xml, std::string& gathered) {
  // A UTF-8 byte order mark is not part of the markup, so it is removed before the reader sees the
  // text.
  if (xml.starts_with("\xEF\xBB\xBF")) xml.remove_prefix(3);
  XmlPullReader reader(xml);
  // The test falls between events, so the last piece may carry the text past the cap; that excess
  // is how the caller recognises truncation.
  while (gathered.size() <= kZipTextCap) {
    const XmlEvent event = reader.next();
    switch (event.kind) {
      case XmlEventKind::Text: {
        // Blank raw text stays blank unescaped; skipping it early keeps a
        // member of white space from being copied whole.
        if (is_blank(event.content)) break;
        const size_t before = gathered.size();
        if (!append_unescaped_xml(event.content, gathered)) break;
        // Text such as "&#32;" is not blank in raw form but becomes a space once unescaped, so the
        // appended part is tested again and taken back.
        if (is_blank(std::string_view(gathered).substr(before))) {
          gathered.resize(before);
        } else {
          gathered += ' ';
        }
        break;
      }
      case XmlEventKind::CData:
        // CDATA is copied as it stands, without unescaping, so its UTF-8 has to be checked here.
        if (json::is_valid_utf8(event.content) && !is_blank(event.content)) {
          gathered.append(event.content);
          gathered += ' ';
        }
        break;
      case XmlEventKind::End:
      case XmlEventKind::SyntaxError:
        return;
      default:
        break;
    }
  }
}

}  // namespace

Result<ExtractedText> extract_zip_xml_text(std::string_view bytes, std::span<const std::string_view> patterns,
                                           std::string_view extractor) {
  zip_error_t err;
  zip_error_init(&err);
  // libzip takes no bytes at all for an empty archive; a ZIP file has at
  // least its end record.
  if (bytes.empty()) {
    zip_error_set(&err, ZIP_ER_NOZIP, 0);
    return error("zip open: " + zip_error_text(err));
  }
  // The zero means libzip does not free the buffer. It reads from the caller's bytes, which must
  // stay valid until the archive is closed on return.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (source == nullptr) return error("zip open: " + zip_error_text(err));
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &err));
  if (!archive) {
    // The archive takes the source over only when opening succeeds; after a failure it is still
    // ours to free.
    zip_source_free(source);
    return error("zip open: " + zip_error_text(err));
  }
  zip_error_fini(&err);

  std::vector<std::string> lower_patterns;
  lower_patterns.reserve(patterns.size());
  for (std::string_view pattern : patterns) lower_patterns.push_back(ascii_lower(pattern));

  std::string gathered;
  gathered.reserve(64 * 1024);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count && gathered.size() <= kZipTextCap; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive.get(), index, 0);
    if (name == nullptr || !name_matches(ascii_lower(name), lower_patterns)) continue;
    const std::optional<std::string> xml = read_member(archive.get(), index);
    if (xml) gather_xml_text(*xml, gathered);
  }
  // Measured before trimming, since removing the outer white space could bring a cut text back
  // under the cap.
  const bool truncated = gathered.size() > kZipTextCap;
  return text_result(extractor, std::string(trim_white_space(gathered)), truncated);
}

}  // namespace norva::attachment_text
