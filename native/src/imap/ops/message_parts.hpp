// What reading a message and fetching one of its parts take from the parsed
// message: the attachment list, and the content of one part by its number
// (the part walk's pre-order index, the whole message being part 0).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records/parsed_message.hpp"
#include "core/result.hpp"
#include "mime/mime_message.hpp"

namespace norva::imap {

// Every part with a file name or a content id, in part order. A part with a
// content id and no file name is named by the id and counts as inline; an
// attached message carries its own subject, addresses, date and first
// bodies, never its attachments.
std::vector<records::AttachmentInfo> message_attachments(const mime::MimeMessage& message);

// A part id: "raw", or a decimal part number with at most one leading "+".
// "raw" is the message as given; a number is the part's decoded content (a
// text part as UTF-8), empty for an attached message or a container.
// Fails with "invalid part_id", "failed to parse message" or
// "part {} not found".
Result<std::string> message_part_content(std::string_view raw_message, std::string_view part_id);

// The content of each numbered part, in the order asked, from one parse; an
// id that is no number, or no part of the message, gives empty content.
// Fails only with "failed to parse message".
Result<std::vector<std::string>> message_parts_contents(std::string_view raw_message,
                                                        const std::vector<std::string>& part_ids);

}  // namespace norva::imap
