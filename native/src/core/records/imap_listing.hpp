// The lists an external IMAP account shows: message summaries and mailboxes.
// Written only, with the value builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/records/mail_address.hpp"

namespace norva::records {

struct MessageSummary {
  std::string uid;  // decimal text, written as a string
  std::string mailbox;
  std::string subject;
  std::vector<MailAddress> from;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc;
  std::string date;
  std::vector<std::string> flags;
  uint64_t size = 0;
  bool has_attachments = false;
  std::string preview;
};

struct ImapMailbox {
  std::string path;
  std::string name;
  std::string mailbox_type;
  uint32_t total = 0;
  uint32_t unseen = 0;
  std::vector<ImapMailbox> children;
  std::vector<std::string> attributes;
};

json::Value message_summary_to_json(const std::vector<MessageSummary>& messages);
// Each mailbox with its `children`, to any depth.
json::Value mailbox_node_to_json(const std::vector<ImapMailbox>& mailboxes);

}  // namespace norva::records
