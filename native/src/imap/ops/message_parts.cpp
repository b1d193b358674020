/*
 * Turns a parsed message into its attachment list and fetches the content of parts by number. The
 * number links the two halves: message_attachments writes a part's index in parts() as its id, and
 * the content functions read such an id back and index a new parse with it. An id therefore holds
 * only for the same message text. For a bad id message_part_content fails, while
 * message_parts_contents answers with empty content so that its results stay in step with the
 * request.
 */
#include "imap/ops/message_parts.hpp"

#include <strings.h>

#include <charconv>
#include <memory>
#include <optional>

#include "core/records/inner_email_display.hpp"
#include "mime/message_fields.hpp"
#include "mime/part_labels.hpp"

namespace norva::imap {

namespace {

// A missing subtype is filled in by itself: "text" alone gives "text/octet-stream".
std::string content_type_text(const std::optional<mime::ContentType>& type) {
  if (!type) return "application/octet-stream";
  return type->type + "/" + type->subtype.value_or("octet-stream");
}

// The byte array belongs to the memory stream, so its bytes are copied out before `out` releases
// the stream. Copying by length keeps zero bytes.
std::string serialized(GMimeObject* object) {
  std::unique_ptr<GMimeStream, mime::GObjectUnref> out(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(object, nullptr, out.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

std::string address_text(GMimeMessage* message, GMimeAddressType kind) {
  return records::inner_email_address_text(mime::mail_addresses(g_mime_message_get_addresses(message, kind)));
}

records::InnerEmail inner_email(GMimeMessage* message) {
  records::InnerEmail e;
  // GMime gives null for a message without a subject, which is passed on as "no subject" and not
  // as an empty one.
  const char* subject = g_mime_message_get_subject(message);
  e.subject = records::inner_email_subject(subject ? std::optional<std::string>(subject) : std::nullopt);
  e.from = address_text(message, GMIME_ADDRESS_TYPE_FROM);
  e.to = address_text(message, GMIME_ADDRESS_TYPE_TO);
  e.cc = address_text(message, GMIME_ADDRESS_TYPE_CC);
  e.date = records::inner_email_date_text(mime::message_date(message));
  // The attached message gets a part walk of its own; if that fails, both bodies stay empty and
  // the header fields still stand.
  if (auto walked = mime::MimeMessage::of(message)) {
    e.html_body = walked->html_body(0).value_or("");
    e.text_body = walked->text_body(0).value_or("");
  }
  return e;
}

// from_chars accepts no "+", so one is removed first: "+3" gives 3, while "++3", "-1", "3a", "+"
// and an empty id give none. A number too large for size_t is refused through `ec`.
std::optional<size_t> part_number(std::string_view id) {
  if (!id.empty() && id.front() == '+') id.remove_prefix(1);
  size_t number = 0;
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), number);
  if (id.empty() || ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return number;
}

}  // namespace

std::vector<records::AttachmentInfo> message_attachments(const mime::MimeMessage& message) {
  std::vector<records::AttachmentInfo> out;
  for (size_t index = 0; index < message.parts().size(); ++index) {
    mime::PartLabels labels = mime::read_part_labels(message, index);
    // Skipped parts still count, so ids can have gaps: if only parts 2 and 4 have labels, the ids
    // are "2" and "4".
    if (!labels.filename && !labels.content_id) continue;
    GMimeObject* part = message.parts()[index];
    records::AttachmentInfo a;
    a.id = std::to_string(index);
    // Reading content_id here is sound because a part with neither label was skipped above.
    a.filename = labels.filename ? *labels.filename : *labels.content_id;
    a.content_type = content_type_text(labels.type);
    a.content_id = labels.content_id;
    a.inline_ = labels.marked_inline || !labels.filename;
    GMimeMessage* attached =
        GMIME_IS_MESSAGE_PART(part) ? g_mime_message_part_get_message(GMIME_MESSAGE_PART(part)) : nullptr;
    if (attached != nullptr) {
      // part_text is empty for an attached message, so its size is taken from the serialized form.
      a.size = serialized(GMIME_OBJECT(attached)).size();
      if (strcasecmp(a.content_type.c_str(), "message/rfc822") == 0) a.inner_email = inner_email(attached);
    } else {
      a.size = mime::part_text(part).size();
    }
    out.push_back(std::move(a));
  }
  return out;
}

Result<std::string> message_part_content(std::string_view raw_message, std::string_view part_id) {
  // Answered before any parsing, so it also works for text that would not parse.
  if (part_id == "raw") return std::string(raw_message);
  auto number = part_number(part_id);
  if (!number) return error("invalid part_id");
  auto message = mime::MimeMessage::parse(raw_message);
  if (!message) return error("failed to parse message");
  if (*number >= message->parts().size()) return error("part " + std::to_string(*number) + " not found");
  return mime::part_text(message->parts()[*number]);
}

Result<std::vector<std::string>> message_parts_contents(std::string_view raw_message,
                                                        const std::vector<std::string>& part_ids) {
  auto message = mime::MimeMessage::parse(raw_message);
  if (!message) return error("failed to parse message");
  std::vector<std::string> out;
  out.reserve(part_ids.size());
  for (const auto& id : part_ids) {
    auto number = part_number(id);
    const bool known = number && *number < message->parts().size();
    // One entry is pushed per id. For a message of two parts, "1", "9" and "x" give part 1 and two
    // empty strings; "raw" has no special meaning here and gives an empty string too.
    out.push_back(known ? mime::part_text(message->parts()[*number]) : std::string());
  }
  return out;
}

}  // namespace norva::imap
