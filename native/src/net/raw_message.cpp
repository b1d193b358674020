/*
 * Parses a raw message with GMime and builds the JSON object from it. parse_rfc822 walks the parts
 * first, where list_part decides which are listed as attachments, then the root headers, where
 * kind_of picks a rendering and header_text applies it. The rendered values feed both the headers
 * object and the message's ids. ovk_fetch_and_parse_rfc822 puts a download in front and goes no
 * further on a failed transfer or a status outside 200 to 299.
 */
#include "net/raw_message.hpp"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "core/records/inner_email_display.hpp"
#include "mime/message_fields.hpp"
#include "mime/mime_message.hpp"
#include "mime/part_labels.hpp"
#include "net/proxy.hpp"
#include "net/shared_http_client.hpp"

namespace norva::net {

namespace {

using mime::ContentType;
using mime::GObjectUnref;
using mime::MimeMessage;
using mime::parse_content_type;
using mime::parse_disposition;
using mime::strip_angles;

bool iequals(std::string_view a, std::string_view b) {
  // The sizes must match first, as strncasecmp gets one length for both and a string_view need not
  // end in a null.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string trim(std::string_view s) {
  size_t start = s.find_first_not_of(" \t\r\n");
  // Covers empty and all-blank input, for which the substr below would throw.
  if (start == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(start, end - start + 1));
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// ---- header values by kind --------------------------------------------------

enum class Kind { Addresses, Date, ContentType, Disposition, Id, IdList, TextList, Other, Text };

// The name must already be in lower case, as the lookup is exact. A name not in the table counts
// as Text.
Kind kind_of(const std::string& name) {
  static const std::map<std::string, Kind> kKinds = {
      {"from", Kind::Addresses},
      {"sender", Kind::Addresses},
      {"reply-to", Kind::Addresses},
      {"to", Kind::Addresses},
      {"cc", Kind::Addresses},
      {"bcc", Kind::Addresses},
      {"resent-from", Kind::Addresses},
      {"resent-sender", Kind::Addresses},
      {"resent-to", Kind::Addresses},
      {"resent-cc", Kind::Addresses},
      {"resent-bcc", Kind::Addresses},
      {"date", Kind::Date},
      {"resent-date", Kind::Date},
      {"content-type", Kind::ContentType},
      {"content-disposition", Kind::Disposition},
      {"message-id", Kind::Id},
      {"content-id", Kind::Id},
      {"resent-message-id", Kind::Id},
      {"references", Kind::IdList},
      {"in-reply-to", Kind::IdList},
      {"keywords", Kind::TextList},
      {"received", Kind::Other},
  };
  auto it = kKinds.find(name);
  return it == kKinds.end() ? Kind::Text : it->second;
}

std::string join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const auto& item : items) {
    // Tests the output, not the position, so empty items at the front bring no separator.
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::string render_date(const char* raw) {
  GDateTime* date = g_mime_utils_header_decode_date(raw);
  // An unreadable date gives empty text, and parse_rfc822 then leaves the header out.
  if (date == nullptr) return {};
  // Fixed English names keep the locale out of the result. GLib numbers weekdays from Monday and
  // months from January, both starting at 1, hence the - 1 on each index.
  static const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // GLib gives the offset in microseconds. For -19800 seconds the sign is printed apart and the
  // absolute value splits into 5 hours and 1800 / 60 = 30 minutes, giving -0530.
  long offset = static_cast<long>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_SECOND);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[g_date_time_get_day_of_week(date) - 1], g_date_time_get_day_of_month(date),
                kMonths[g_date_time_get_month(date) - 1], g_date_time_get_year(date), g_date_time_get_hour(date),
                g_date_time_get_minute(date), g_date_time_get_second(date), offset < 0 ? '-' : '+',
                std::labs(offset) / 3600, std::labs(offset) % 3600 / 60);
  g_date_time_unref(date);
  return text;
}

// Parameters are written without quotes, as in text/plain; charset=utf-8, and a missing subtype
// drops the slash too.
std::string render_content_type(const ContentType& ct) {
  std::string out = ct.type;
  if (ct.subtype) out.append("/").append(*ct.subtype);
  for (const auto& [name, value] : ct.params) out.append("; ").append(name).append("=").append(value);
  return out;
}

std::string message_id_text(const char* raw) {
  // The decoder returns a string that this function must free, or null, which g_free accepts.
  char* id = g_mime_utils_decode_message_id(raw);
  std::string out = id ? id : "";
  g_free(id);
  return out;
}

// The structured kinds are parsed from the raw value, while TextList and Text use the one GMime
// has decoded. An empty result makes parse_rfc822 leave the header out.
std::string header_text(GMimeHeader* header, Kind kind) {
  const char* raw = g_mime_header_get_raw_value(header);
  if (raw == nullptr) raw = "";
  switch (kind) {
    case Kind::Addresses: {
      std::unique_ptr<InternetAddressList, GObjectUnref> list(internet_address_list_parse(nullptr, raw));
      return records::inner_email_address_text(mime::mail_addresses(list.get()));
    }
    case Kind::Date:
      return render_date(raw);
    case Kind::ContentType: {
      auto ct = parse_content_type(raw);
      return ct ? render_content_type(*ct) : std::string();
    }
    case Kind::Disposition: {
      auto ct = parse_disposition(raw);
      return ct ? render_content_type(*ct) : std::string();
    }
    case Kind::Id:
      return message_id_text(raw);
    case Kind::IdList: {
      std::vector<std::string> ids;
      GMimeReferences* refs = g_mime_references_parse(nullptr, raw);
      // A null refs means that nothing was parsed; the loop and the free are then both skipped.
      for (int i = 0; refs != nullptr && i < g_mime_references_length(refs); ++i) {
        ids.emplace_back(g_mime_references_get_message_id(refs, i));
      }
      if (refs) g_mime_references_free(refs);
      return join(ids, ", ");
    }
    case Kind::TextList: {
      std::vector<std::string> items;
      std::string value = g_mime_header_get_value(header) ? g_mime_header_get_value(header) : "";
      // Blank items are dropped: "a, ,b" gives "a" from 0 to 1, a blank from 2 to 3 and "b" from 4
      // to the end, so the result is "a, b". The last comma is set to the size, which puts start
      // past it and ends the loop.
      for (size_t start = 0; start <= value.size();) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        if (std::string item = trim(std::string_view(value).substr(start, comma - start)); !item.empty()) {
          items.push_back(item);
        }
        start = comma + 1;
      }
      return join(items, ", ");
    }
    case Kind::Other:
      // The empty text keeps Received lines out of the headers object.
      return {};
    case Kind::Text:
      break;
  }
  const char* value = g_mime_header_get_value(header);
  return value ? trim(value) : std::string();
}

// ---- the listed parts ---------------------------------------------------------

std::optional<json::OrderedValue> list_part(const MimeMessage& message, size_t index) {
  GMimeObject* part = message.parts()[index];
  auto [type, filename, content_id, marked_inline] = mime::read_part_labels(message, index);
  // Containers are turned away by declared type here and by GMime's object class below, so either
  // sign is enough.
  if (type && iequals(type->type, "multipart")) return std::nullopt;
  // Plain or HTML text with neither a filename nor a content ID is taken as body text. A filename
  // alone is enough to list it, so a notes.txt sent as text/plain stays an attachment.
  if (type && iequals(type->type, "text") && type->subtype &&
      (iequals(*type->subtype, "plain") || iequals(*type->subtype, "html")) && !filename && !content_id) {
    return std::nullopt;
  }
  if (GMIME_IS_MESSAGE_PART(part) || GMIME_IS_MULTIPART(part)) return std::nullopt;

  // The index counts the unlisted parts as well, so ids can have gaps: when only parts 2 and 4 are
  // listed, their ids are "2" and "4".
  std::string id = std::to_string(index);
  // The content ID stands in for a missing filename; with neither, part 2 is shown as "part-2".
  std::string shown = filename ? *filename : content_id ? *content_id : "part-" + id;
  std::string content_type = !type           ? "application/octet-stream"
                             : type->subtype ? type->type + "/" + *type->subtype
                                             : type->type;
  json::OrderedValue entry = json::OrderedValue::object();
  entry["partId"] = id;
  entry["id"] = id;
  entry["filename"] = shown;
  entry["name"] = shown;
  entry["contentType"] = content_type;
  entry["type"] = content_type;
  // Counts the decoded bytes, which for a base64 part are fewer than it takes up in the message.
  entry["size"] = mime::decoded_content(part).size();
  if (content_id) entry["contentID"] = *content_id;
  // A content ID makes the part inline even without the inline mark.
  entry["disposition"] = content_id || marked_inline ? "inline" : "attachment";
  return entry;
}

}  // namespace

std::optional<json::OrderedValue> parse_rfc822(std::string_view bytes) {
  std::optional<MimeMessage> message = MimeMessage::parse(bytes);
  if (!message) return std::nullopt;

  json::OrderedValue attachments = json::OrderedValue::array();
  for (size_t index = 0; index < message->parts().size(); ++index) {
    if (auto entry = list_part(*message, index)) attachments.push_back(std::move(*entry));
  }

  std::map<std::string, std::string> headers;
  std::optional<ContentType> root_type;
  std::optional<std::string> message_id, references;
  // Index 0 is the root, so the headers of nested parts stay out.
  for (GMimeHeader* header : message->headers(0)) {
    std::string key = lower(g_mime_header_get_name(header));
    Kind kind = kind_of(key);
    std::string value = header_text(header, kind);
    if (!value.empty()) {
      auto [it, fresh] = headers.emplace(key, value);
      // A repeated header keeps its values on separate lines in the order they are met, while the
      // map sorts the keys by name.
      if (!fresh) it->second += "\n" + value;
    }
    // The last Content-Type that parses wins, whereas the first usable Message-ID and the first
    // References are kept.
    if (kind == Kind::ContentType) {
      const char* raw = g_mime_header_get_raw_value(header);
      if (auto ct = parse_content_type(raw ? raw : "")) root_type = ct;
    } else if (key == "message-id" && !message_id) {
      // The brackets are taken off and put back, so the id carries them whether or not the
      // rendered value did.
      if (std::string id = strip_angles(value); !id.empty()) message_id = "<" + id + ">";
    } else if (key == "references" && !references) {
      references = value;
    }
  }

  json::OrderedValue out = json::OrderedValue::object();
  out["htmlBody"] = message->longest_html_body();
  out["textBody"] = message->longest_text_body();
  out["attachments"] = std::move(attachments);
  json::OrderedValue header_object = json::OrderedValue::object();
  for (const auto& [key, value] : headers) header_object[key] = value;
  out["headers"] = std::move(header_object);
  if (message_id) out["messageId"] = *message_id;
  if (references) out["references"] = *references;
  // Judged by the root content type alone. No signature is checked here, which needsVerification
  // passes on.
  if (root_type && iequals(root_type->type, "multipart") && root_type->subtype &&
      iequals(*root_type->subtype, "signed")) {
    json::OrderedValue smime = json::OrderedValue::object();
    smime["signed"] = true;
    smime["needsVerification"] = true;
    out["smime"] = std::move(smime);
  }
  return out;
}

Result<json::OrderedValue> ovk_fetch_and_parse_rfc822(const std::string& url, const std::optional<std::string>& cookie,
                                                      std::chrono::milliseconds limit) {
  HttpRequest request{.url = url, .time_limit = limit};
  request.headers.emplace_back("User-Agent", kUserAgent);
  if (cookie) request.headers.emplace_back("Cookie", *cookie);
  auto response = init_shared_http_client().send(std::move(request));
  if (!response) return error(response.error());
  // Without this check the page of an HTTP error would go to the message parser.
  if (response->status < 200 || response->status > 299) return error("HTTP " + std::to_string(response->status));
  auto parsed = parse_rfc822(response->body);
  if (!parsed) return error("parse failed");
  return std::move(*parsed);
}

}  // namespace norva::net
