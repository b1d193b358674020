// The attachments of a parsed message. An attachment that is itself a
// message carries that message, parsed, with its own attachments; the form
// nests to any depth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::records {

struct AttachmentInfo;

struct InnerEmail {
  std::string subject;
  std::string from;
  std::string to;
  std::string cc;
  std::string date;
  std::string html_body;
  std::string text_body;
  std::vector<AttachmentInfo> attachments;

  bool operator==(const InnerEmail&) const = default;
};

struct AttachmentInfo {
  // The part's position in the parsed message, as decimal text.
  std::string id;
  std::string filename;
  std::string content_type;
  uint64_t size = 0;
  std::optional<std::string> content_id;
  bool inline_ = false;  // the member `inline`
  std::optional<InnerEmail> inner_email;

  bool operator==(const AttachmentInfo&) const = default;
};

bool read_attachment_info(json::Source& s, AttachmentInfo& out);
bool read_inner_email(json::Source& s, InnerEmail& out);

Result<AttachmentInfo> deserialize_attachment_info(const json::Value& value);
// Null gives absent.
Result<std::optional<InnerEmail>> deserialize_inner_email(const json::Value& value);
// The text of an `attachments_json` column.
Result<std::vector<AttachmentInfo>> deserialize_attachment_info_list(std::string_view text);

// Value builder: the member `attachments`, nested messages to any depth.
void put_attachment_list_entry(json::Value& obj, const std::vector<AttachmentInfo>& attachments);
// Compact text of a list, as stored in `attachments_json`.
std::string write_attachment_list_json(const std::vector<AttachmentInfo>& attachments);

}  // namespace norva::records
