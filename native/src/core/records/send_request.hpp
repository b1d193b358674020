// A message the user sends or saves as a draft through an external account,
// as the front end hands it over. Read only; never written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/records/mail_address.hpp"
#include "core/result.hpp"

namespace norva::records {

struct AttachmentData {
  std::string filename;
  std::string content_type;
  // Kept as given; the message building decodes it.
  std::string data_base64;

  bool operator==(const AttachmentData&) const = default;
};

struct SendRequest {
  MailAddress from;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc;
  std::vector<MailAddress> bcc;
  std::string subject;
  std::string text_body;
  std::string html_body;
  std::vector<AttachmentData> attachments;
  std::optional<std::string> in_reply_to;
  std::optional<std::string> references;
  bool save_to_sent = false;
  bool sign_message = false;
  bool encrypt_message = false;

  bool operator==(const SendRequest&) const = default;
};

bool read_attachment_data(json::Source& s, AttachmentData& out);
bool read_send_request(json::Source& s, SendRequest& out);

Result<AttachmentData> deserialize_attachment_data(const json::Value& value);
Result<SendRequest> deserialize_send_request(const json::Value& value);

}  // namespace norva::records
