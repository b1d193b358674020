/*
 * Turns the raw headers of one message part into the labels an attachment is listed by.
 * read_part_labels() walks the headers once and hands the values to the parsers. GMime decodes the
 * parameters, while the media type is cut from the raw text by hand so that it stays as written.
 * GMime's objects live only as long as a parser runs, since params_of() copies what is needed into
 * strings.
 */
#include "mime/part_labels.hpp"

#include <strings.h>

#include <memory>

namespace norva::mime {

namespace {

std::string trim(std::string_view s) {
  size_t start = s.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(start, end - start + 1));
}

std::vector<std::pair<std::string, std::string>> params_of(GMimeParamList* list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; list != nullptr && i < g_mime_param_list_length(list); ++i) {
    GMimeParam* p = g_mime_param_list_get_parameter_at(list, i);
    const char* value = g_mime_param_get_value(p);
    out.emplace_back(g_mime_param_get_name(p), value ? value : "");
  }
  return out;
}

}  // namespace

std::optional<std::string> ContentType::param(const char* name) const {
  for (const auto& [key, value] : params) {
    if (strcasecmp(key.c_str(), name) == 0) return value;
  }
  return std::nullopt;
}

std::optional<ContentType> parse_content_type(const char* raw) {
  std::string_view text(raw);
  std::string media = trim(text.substr(0, text.find(';')));
  if (media.empty()) return std::nullopt;
  std::unique_ptr<GMimeContentType, GObjectUnref> parsed(g_mime_content_type_parse(nullptr, raw));
  // A value GMime cannot parse still gives its type, just without parameters. "text" keeps type
  // "text" and no subtype, "text/plain; charset=utf-8" gives "text" and "plain", and "text/"
  // leaves the subtype unset.
  ContentType ct{media, std::nullopt, {}};
  if (parsed) ct.params = params_of(g_mime_content_type_get_parameters(parsed.get()));
  if (size_t slash = media.find('/'); slash != std::string::npos) {
    ct.type = trim(media.substr(0, slash));
    if (std::string subtype = trim(media.substr(slash + 1)); !subtype.empty()) ct.subtype = subtype;
  }
  return ct;
}

std::optional<ContentType> parse_disposition(const char* raw) {
  std::unique_ptr<GMimeContentDisposition, GObjectUnref> parsed(g_mime_content_disposition_parse(nullptr, raw));
  if (!parsed) return std::nullopt;
  const char* kind = g_mime_content_disposition_get_disposition(parsed.get());
  return ContentType{kind ? kind : "", std::nullopt,
                     params_of(g_mime_content_disposition_get_parameters(parsed.get()))};
}

std::string strip_angles(std::string_view s) {
  std::string t = trim(s);
  size_t start = t.find_first_not_of('<');
  if (start == std::string::npos) return {};
  size_t end = t.find_last_not_of('>');
  // For "<>" start is 1 and end 0, so the length is 0; for ">" end is npos and the sum wraps round
  // to 0 as well. Both give an empty string.
  return trim(t.substr(start, end - start + 1));
}

PartLabels read_part_labels(const MimeMessage& message, size_t index) {
  PartLabels labels;
  bool content_id_seen = false;
  for (GMimeHeader* header : message.headers(index)) {
    const char* name = g_mime_header_get_name(header);
    const char* raw = g_mime_header_get_raw_value(header);
    if (raw == nullptr) raw = "";
    if (strcasecmp(name, "content-type") == 0) {
      if (auto ct = parse_content_type(raw)) {
        // Only fills a gap, whereas a disposition's filename overwrites, so header order does not
        // matter between the two. It has to read ct before the move below.
        if (!labels.filename) labels.filename = ct->param("name");
        labels.type = std::move(ct);
      }
    } else if (strcasecmp(name, "content-disposition") == 0) {
      if (auto cd = parse_disposition(raw)) {
        if (auto filename = cd->param("filename")) labels.filename = std::move(filename);
        if (strcasecmp(cd->type.c_str(), "inline") == 0) labels.marked_inline = true;
      }
    } else if (strcasecmp(name, "content-id") == 0 && !content_id_seen) {
      // Set even when the id turns out empty, so a later Content-ID cannot take its place.
      content_id_seen = true;
      const char* value = g_mime_header_get_value(header);
      if (std::string id = strip_angles(value ? value : ""); !id.empty()) labels.content_id = std::move(id);
    }
  }
  return labels;
}

}  // namespace norva::mime
