// What a part's own headers say about it as an attachment: its content type
// as written, its file name, its content id and whether it is marked inline.
// Reading a message for the front end and the raw-message fetch list
// attachments by these same labels.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mime/mime_message.hpp"

namespace norva::mime {

struct ContentType {
  std::string type;
  std::optional<std::string> subtype;
  std::vector<std::pair<std::string, std::string>> params;

  // The first parameter of that name, compared without regard to case.
  std::optional<std::string> param(const char* name) const;
};

// Type and subtype as written (GMime would turn a lone type into its
// default); the parameters as GMime decodes them. Nothing for an empty type.
std::optional<ContentType> parse_content_type(const char* raw);
// The disposition in `type`; nothing when GMime cannot read the value.
std::optional<ContentType> parse_disposition(const char* raw);

// Trims, drops every leading "<" and trailing ">", trims again.
std::string strip_angles(std::string_view text);

struct PartLabels {
  std::optional<ContentType> type;
  // Content-Disposition's filename over Content-Type's name, whichever
  // header stands first.
  std::optional<std::string> filename;
  // Of the first Content-ID header, without angle brackets; none when empty.
  std::optional<std::string> content_id;
  bool marked_inline = false;  // disposition "inline", any case
};

PartLabels read_part_labels(const MimeMessage& message, size_t index);

}  // namespace norva::mime
