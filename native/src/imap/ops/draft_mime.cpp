/*
 * Builds a draft as one string, appended to from top to bottom. Addresses and content types are
 * checked before anything is written, then a single time stamp names both boundaries and the
 * Message-ID. Without attachments the two bodies make up the whole message body; with them, the
 * bodies become the first part of an outer multipart and each attachment follows as a part of its
 * own. A failure returns only the error, and the text built so far is dropped.
 */
#include "imap/ops/draft_mime.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "core/base64.hpp"
#include "imap/helpers/header_text.hpp"

namespace norva::imap {

namespace {

constexpr std::string_view kCrlf = "\r\n";

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The parts of the request that go into headers as they are.
Status check_header_texts(const records::SendRequest& r) {
  // The sender's name, the subject and file names are not checked here, since they pass through
  // encode_header_word on their way into a header.
  auto address_ok = [](const records::MailAddress& a) { return !has_line_break(a.email); };
  bool fine = address_ok(r.from);
  for (const auto* list : {&r.to, &r.cc, &r.bcc}) {
    for (const auto& a : *list) fine = fine && address_ok(a);
  }
  if (!fine) return error("invalid address: a line break in an e-mail address");
  for (const auto& a : r.attachments) {
    if (has_line_break(a.content_type)) return error("invalid attachment: a line break in a content type");
  }
  return ok();
}

uint64_t nanos_since_epoch(std::chrono::system_clock::time_point now) {
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A clock before 1970 gives 0; a negative count cast to unsigned would turn into a huge number.
  return since < 0 ? 0 : static_cast<uint64_t>(since);
}

std::string utc_date(std::chrono::system_clock::time_point now) {
  // Own English tables, because a mail date must not follow the locale. tm_wday counts from Sunday
  // and tm_mon from 0, so the epoch prints as "Thu, 1 Jan 1970 00:00:00 +0000".
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d +0000", kDays.at(utc.tm_wday), utc.tm_mday,
                kMonths.at(utc.tm_mon), utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// The text between the first "@" and the next one (or the end).
std::string message_id_domain(const std::string& email) {
  size_t at = email.find('@');
  if (at == std::string::npos) return "local";
  // For "a@b@c" the signs are at 1 and 3, so one character, "b", is taken. "ann@" gives an empty
  // domain.
  size_t next = email.find('@', at + 1);
  return email.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
}

// A quoted parameter value: a quote or backslash in a file name must not end it.
std::string quoted_parameter(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

void line(std::string& out, std::string_view text) {
  out += text;
  out += kCrlf;
}

void alternative_body(std::string& out, const std::string& boundary, const records::SendRequest& r) {
  // The order matters: mail programs prefer the last alternative they can show, so HTML comes
  // after plain text. An empty body still gets its part.
  const std::pair<const char*, const std::string*> bodies[] = {{"text/plain", &r.text_body},
                                                               {"text/html", &r.html_body}};
  for (const auto& [type, body] : bodies) {
    line(out, "--" + boundary);
    line(out, std::string("Content-Type: ") + type + "; charset=UTF-8");
    line(out, "Content-Transfer-Encoding: base64");
    line(out, "");
    line(out, wrap_text_lines(base64_encode(*body)));
  }
  line(out, "--" + boundary + "--");
}

Status attachment_part(std::string& out, const std::string& boundary, const records::AttachmentData& a) {
  line(out, "--" + boundary);
  line(out, "Content-Type: " + a.content_type);
  const std::string disposition =
      "Content-Disposition: attachment; filename=" + quoted_parameter(encode_header_word(a.filename));
  // MIME does not allow base64 on an embedded message, so this type is decoded and written out
  // raw. Other types keep the base64 they came with, only wrapped into lines.
  if (a.content_type == "message/rfc822") {
    auto bytes = base64_decode(a.data_base64);
    if (!bytes) return error("attachment decode: " + bytes.error());
    line(out, "Content-Transfer-Encoding: 8bit");
    line(out, disposition);
    line(out, "");
    line(out, *bytes);
  } else {
    line(out, "Content-Transfer-Encoding: base64");
    line(out, disposition);
    line(out, "");
    line(out, wrap_text_lines(a.data_base64));
  }
  return ok();
}

}  // namespace

Result<std::string> build_draft_mime(const records::SendRequest& r, std::chrono::system_clock::time_point now) {
  if (auto checked = check_header_texts(r); !checked) return error(checked.error());
  const uint64_t stamp = nanos_since_epoch(now);
  const std::string alt = "alt_" + std::to_string(stamp);
  // The prefixes keep the inner and outer boundaries apart. A stamp of 1000 gives "alt_1000" and
  // "mix_1000_31000"; for real times the product exceeds 64 bits and wraps, which is well defined
  // for unsigned numbers.
  const std::string mix = "mix_" + std::to_string(stamp) + "_" + std::to_string(stamp * 31);
  const bool mixed = !r.attachments.empty();

  std::string out;
  line(out,
       "From: " + (r.from.name.empty() ? r.from.email : encode_header_word(r.from.name) + " <" + r.from.email + ">"));
  if (!r.to.empty()) line(out, "To: " + format_mailbox_address(r.to));
  if (!r.cc.empty()) line(out, "Cc: " + format_mailbox_address(r.cc));
  if (!r.bcc.empty()) line(out, "Bcc: " + format_mailbox_address(r.bcc));
  if (!r.subject.empty()) line(out, "Subject: " + encode_header_word(r.subject));
  line(out, "Date: " + utc_date(now));
  line(out, "Message-ID: <" + std::to_string(stamp) + "." + message_id_domain(r.from.email) + "@norva-all>");
  line(out, "MIME-Version: 1.0");
  if (mixed) {
    line(out, "Content-Type: multipart/mixed; boundary=\"" + mix + "\"");
  } else {
    line(out, "Content-Type: multipart/alternative; boundary=\"" + alt + "\"");
  }
  // This blank line ends the message headers; a header added after it would be read as body text.
  line(out, "");
  if (!mixed) {
    alternative_body(out, alt, r);
    return out;
  }
  line(out, "--" + mix);
  line(out, "Content-Type: multipart/alternative; boundary=\"" + alt + "\"");
  line(out, "");
  alternative_body(out, alt, r);
  // The inner multipart is closed by now, so what follows belongs to the outer one and uses `mix`.
  out += kCrlf;
  for (const auto& a : r.attachments) {
    if (auto part = attachment_part(out, mix, a); !part) return error(part.error());
  }
  line(out, "--" + mix + "--");
  return out;
}

}  // namespace norva::imap
