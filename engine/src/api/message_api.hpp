// The mail engine's exports for conversations, address lists, search hits,
// the composer and the reader, as plain functions: texts in, texts out. The
// WebAssembly exports wrap these one to one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine::api {

// Conversation threading
std::string normalizeSubject(std::string_view subject);
std::string buildThreads(std::string_view emails_json);
std::string addEmailToThread(std::string_view threads_json, std::string_view email_json);
std::string removeEmailFromThread(std::string_view threads_json, std::string_view uid, std::string_view folder);

// Address lists and server search results
std::string splitAddresses(std::string_view text);
std::string parseRecipients(std::string_view text);
std::string parseAddresses(std::string_view text);
std::string processResultMessage(std::string_view hit_json);
std::string parseSearchAttachments(std::string_view hit_json);

// MIME composer and HTML text tools
std::string buildMimeMessage(std::string_view message_json, std::string_view boundary);
std::string encodeQuotedPrintable(std::string_view text);
std::string htmlToText(std::string_view html);
std::string extractInlineImages(std::string_view html);
std::string sanitizeFilename(std::string_view name);
std::string wrapLongLines(std::string_view text, uint32_t max_length);

// Full message for the reader
std::string parseFullEmail(std::string_view elements_json, std::string_view folder, std::string_view uid);

// Invitations and group members
std::string extractICalendarRequest(std::string_view element_json);
std::string extractGroupMembers(std::string_view element_json);

// Signature parser (the sender's name is accepted and not used)
std::string parseEmailSignature(std::string_view text, std::string_view sender_name, std::string_view sender_email);

}  // namespace norva::engine::api
