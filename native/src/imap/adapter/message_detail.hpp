// One message as read: addresses, flags, bodies and attachments.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/records/mail_address.hpp"
#include "core/records/parsed_message.hpp"

namespace norva::imap {

// A plain value that owns all its text, so it stays valid after the session that read the message
// is returned.
struct ImapMessageDetail {
  std::string uid;
  std::string mailbox;
  std::string subject;
  std::vector<records::MailAddress> from, to, cc, bcc;
  std::string date;
  std::vector<std::string> flags;
  std::string text_body;
  std::string html_body;
  std::vector<records::AttachmentInfo> attachments;
  // A list of pairs, not a map, so repeated names such as Received can all be kept in order.
  std::vector<std::pair<std::string, std::string>> headers;
};

}  // namespace norva::imap
