/*
 * Turns a SendRequest into an SMTP envelope (sender and recipients) and the finished MIME bytes.
 * build_outgoing_message first refuses what must not be sent, then checks addresses and fills the
 * headers, nests the body and attachment parts, and serializes the tree last through formatted.
 * Any failure on the way returns an error naming the step, so a caller never gets a half-built
 * message. GMime objects are reference counted, and each helper holds its own reference in a GPtr.
 */
#include "imap/smtp/outgoing_message.hpp"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "core/base64.hpp"
#include "mime/mime_message.hpp"

namespace norva::imap {

namespace {

using mime::GObjectUnref;
// Owns one reference and drops it at scope end. GMime containers take their own reference to what
// is added to them, so a part may be passed with .get() from a temporary that dies at the end of
// the statement.
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// A token of RFC 2045: no controls, blanks or tspecials.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "type/subtype" before any parameters; GMime itself takes anything.
bool parses_as_content_type(std::string_view text) {
  // Without a ';', find gives npos and substr keeps the whole text. "text/html; charset=x" leaves
  // "text/html" and passes; "text" has no slash and fails; "a/b/c" fails because the second half,
  // "b/c", holds a tspecial.
  std::string_view head = trimmed(text.substr(0, text.find(';')));
  size_t slash = head.find('/');
  return slash != std::string_view::npos && is_token(head.substr(0, slash)) && is_token(head.substr(slash + 1));
}

// The address alone must be one mailbox; the name is set apart, so a comma
// or quote in it cannot make two addresses.
Result<std::string> checked_address(const records::MailAddress& a) {
  GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, a.email.c_str()));
  if (!list || internet_address_list_length(list.get()) != 1 ||
      !INTERNET_ADDRESS_IS_MAILBOX(internet_address_list_get_address(list.get(), 0))) {
    return error("not a mail address: " + a.email);
  }
  auto* mailbox = INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(list.get(), 0));
  return std::string(internet_address_mailbox_get_addr(mailbox));
}

Status add_addresses(GMimeMessage* message, GMimeAddressType type, const std::vector<records::MailAddress>& list,
                     const char* what, std::vector<std::string>& recipients) {
  for (const auto& a : list) {
    auto address = checked_address(a);
    if (!address) return error(std::string(what) + address.error());
    // A Bcc address skips the header but still joins the recipients below, which is how it gets
    // the message without being shown. An address in both To and Cc is listed twice in the
    // recipients.
    if (type != GMIME_ADDRESS_TYPE_BCC) g_mime_message_add_mailbox(message, type, a.name.c_str(), address->c_str());
    recipients.push_back(std::move(*address));
  }
  return ok();
}

void set_bytes(GMimePart* part, std::string_view bytes) {
  // The memory stream copies the buffer, so the bytes need not outlive this call. DEFAULT marks
  // the content as not yet encoded; the transfer encoding is chosen by the callers afterwards.
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
}

// UTF-8 as given (GMime's own setter would convert to a narrower charset).
GPtr<GMimePart> text_part(const char* subtype, const std::string& text) {
  GPtr<GMimePart> part(GMIME_PART(g_mime_text_part_new_with_subtype(subtype)));
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
  set_bytes(part.get(), text);
  // Has to follow set_bytes, because GMime scans the content to pick the encoding. The 7BIT
  // constraint makes it choose one that leaves no byte above 127 on the wire.
  g_mime_part_set_content_encoding(part.get(),
                                   g_mime_part_get_best_content_encoding(part.get(), GMIME_ENCODING_CONSTRAINT_7BIT));
  return part;
}

Result<GPtr<GMimePart>> attachment_part(const records::AttachmentData& a) {
  auto bytes = base64_decode_any_form(a.data_base64);
  if (!bytes) return error("Attachment decode: " + bytes.error());
  // A type that does not parse, an empty one included, falls back to plain text and does not fail
  // the send.
  const std::string type = parses_as_content_type(a.content_type) ? a.content_type : "text/plain; charset=utf-8";
  GPtr<GMimeContentType> content_type(g_mime_content_type_parse(nullptr, type.c_str()));
  GPtr<GMimePart> part(g_mime_part_new());
  // The type goes in before the filename: g_mime_part_set_filename also writes a "name" parameter
  // into the content type, which a later replacement would lose.
  g_mime_object_set_content_type(GMIME_OBJECT(part.get()), content_type.get());
  g_mime_part_set_filename(part.get(), a.filename.c_str());
  g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
  set_bytes(part.get(), *bytes);
  // An attached message travels as it is.
  g_mime_part_set_content_encoding(
      part.get(), a.content_type == "message/rfc822"
                      ? GMIME_CONTENT_ENCODING_8BIT
                      : g_mime_part_get_best_content_encoding(part.get(), GMIME_ENCODING_CONSTRAINT_7BIT));
  return part;
}

std::string formatted(GMimeMessage* message) {
  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GPtr<GMimeStream> stream(g_mime_stream_mem_new());
  g_mime_object_write_to_stream(GMIME_OBJECT(message), options, stream.get());
  g_mime_format_options_free(options);
  // The array belongs to the stream, so it is copied out before the stream is released on return.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace

Result<OutgoingMessage> build_outgoing_message(const records::SendRequest& r,
                                               std::chrono::system_clock::time_point now) {
  // The composer offers encryption; sending such a message in the clear would
  // betray the user.
  if (r.encrypt_message) {
    return error("S/MIME encryption is not available for external accounts; the message was not sent.");
  }
  // A line break inside an id would end the header early and turn the rest into a header line of
  // its own. Absent ids are skipped.
  for (const auto* id : {&r.in_reply_to, &r.references}) {
    if (*id && (*id)->find_first_of("\r\n") != std::string::npos) {
      return error("Invalid in_reply_to or references: a line break in a message id");
    }
  }
  static std::once_flag ready;
  // GMime must be initialized before its first use. call_once makes concurrent first callers wait
  // until that is done; the checks above need no GMime.
  std::call_once(ready, [] { g_mime_init(); });
  GPtr<GMimeMessage> message(g_mime_message_new(FALSE));
  OutgoingMessage out;

  auto sender = checked_address(r.from);
  if (!sender) return error("Invalid from: " + sender.error());
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, r.from.name.c_str(), sender->c_str());
  out.sender = *sender;
  g_mime_message_set_subject(message.get(), r.subject.c_str(), "utf-8");
  // This order also fixes the order of out.recipients: To, then Cc, then Bcc. The first bad
  // address ends the build.
  for (auto [type, list, what] : {std::tuple{GMIME_ADDRESS_TYPE_TO, &r.to, "Invalid to: "},
                                  std::tuple{GMIME_ADDRESS_TYPE_CC, &r.cc, "Invalid cc: "},
                                  std::tuple{GMIME_ADDRESS_TYPE_BCC, &r.bcc, "Invalid bcc: "}}) {
    if (auto added = add_addresses(message.get(), type, *list, what, out.recipients); !added) {
      return error(added.error());
    }
  }
  if (r.in_reply_to)
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "In-Reply-To", r.in_reply_to->c_str(), nullptr);
  if (r.references) g_mime_object_set_header(GMIME_OBJECT(message.get()), "References", r.references->c_str(), nullptr);

  GPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
  // Plain text goes first because multipart/alternative lists its versions from simplest to
  // richest, and a reader shows the last one it can handle. With no HTML the multipart holds the
  // text alone.
  g_mime_multipart_add(alternative.get(), GMIME_OBJECT(text_part("plain", r.text_body).get()));
  if (!r.html_body.empty()) g_mime_multipart_add(alternative.get(), GMIME_OBJECT(text_part("html", r.html_body).get()));
  if (r.attachments.empty()) {
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(alternative.get()));
  } else {
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(alternative.get()));
    for (const auto& a : r.attachments) {
      auto part = attachment_part(a);
      if (!part) return error(part.error());
      g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part->get()));
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }
  // to_time_t drops the fraction of a second, and the Date header is written in UTC. The message
  // keeps its own reference to the date, so ours can be released.
  GDateTime* date = g_date_time_new_from_unix_utc(std::chrono::system_clock::to_time_t(now));
  g_mime_message_set_date(message.get(), date);
  g_date_time_unref(date);
  out.bytes = formatted(message.get());
  if (out.bytes.empty()) return error("Build: the message could not be written");
  return out;
}

}  // namespace norva::imap
