/*
 * Forwards conversation, address, search hit, composer and reader calls to the email helpers. Each
 * call is complete in itself: whatever it needs comes in as arguments, and the result goes back as
 * text.
 */
#include "api/message_api.hpp"

#include "email/addresses.hpp"
#include "email/compose.hpp"
#include "email/full_message.hpp"
#include "email/invitation.hpp"
#include "email/search_hit.hpp"
#include "email/signature.hpp"
#include "email/threading.hpp"

namespace norva::engine::api {

std::string normalizeSubject(std::string_view subject) { return normalize_subject(subject); }

std::string buildThreads(std::string_view emails_json) { return build_threads(emails_json); }

// No thread list is held here. The caller passes the present list and must keep the returned text
// for the next change.
std::string addEmailToThread(std::string_view threads_json, std::string_view email_json) {
  return add_email_to_thread(threads_json, email_json);
}

// The order is uid, then folder, the reverse of parseFullEmail. Both are string views, so a mix-up
// compiles.
std::string removeEmailFromThread(std::string_view threads_json, std::string_view uid, std::string_view folder) {
  return remove_email_from_thread(threads_json, uid, folder);
}

std::string splitAddresses(std::string_view text) { return split_addresses(text); }

std::string parseRecipients(std::string_view text) { return parse_recipients(text); }

std::string parseAddresses(std::string_view text) { return parse_addresses(text); }

std::string processResultMessage(std::string_view hit_json) { return process_result_message(hit_json); }

std::string parseSearchAttachments(std::string_view hit_json) { return parse_search_attachments(hit_json); }

// The caller supplies the boundary. MIME needs one that does not occur within the content of the
// parts.
std::string buildMimeMessage(std::string_view message_json, std::string_view boundary) {
  return build_mime_message(message_json, boundary);
}

std::string encodeQuotedPrintable(std::string_view text) { return encode_quoted_printable(text); }

std::string htmlToText(std::string_view html) { return html_to_text(html); }

std::string extractInlineImages(std::string_view html) { return extract_inline_images(html); }

std::string sanitizeFilename(std::string_view name) { return sanitize_filename(name); }

// The limit is passed on unchecked, zero included.
std::string wrapLongLines(std::string_view text, uint32_t max_length) { return wrap_long_lines(text, max_length); }

std::string parseFullEmail(std::string_view elements_json, std::string_view folder, std::string_view uid) {
  return parse_full_email(elements_json, folder, uid);
}

std::string extractICalendarRequest(std::string_view element_json) { return extract_icalendar_request(element_json); }

std::string extractGroupMembers(std::string_view element_json) { return extract_group_members(element_json); }

// The unnamed parameter holds the place of the sender's name. Removing it would break callers that
// pass three arguments, and the address must stay third.
std::string parseEmailSignature(std::string_view text, std::string_view, std::string_view sender_email) {
  return parse_email_signature(text, sender_email);
}

}  // namespace norva::engine::api
