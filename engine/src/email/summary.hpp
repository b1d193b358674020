// Message summaries (`Email`) built from the server's folder report items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "element/zenro_element.hpp"
#include "utils/json_text.hpp"

namespace norva::engine {

struct Email {
  std::string uid;
  std::string folder;
  std::string from;
  std::string to;
  std::optional<std::string> cc;
  std::optional<std::string> bcc;
  std::optional<std::vector<std::string>> toList;
  std::optional<std::vector<std::string>> ccList;
  std::optional<std::vector<std::string>> bccList;
  std::string subject;
  std::string date;
  uint64_t size = 0;
  std::vector<std::string> flags;
  bool hasAttachment = false;
  bool read = false;
  bool flagged = false;
};

// None when the item carries nothing to show (no sender, no subject, no size).
std::optional<Email> build_email_summary(const ZenroElement& item, std::string_view folder);

void write_email(JsonText& w, const Email& email);

// Splits a comma-separated flag list, trimming pieces and dropping empty ones
// and removal entries ("-Seen").
std::vector<std::string> split_flags(std::string_view text);

// The flags that are not removal entries.
std::vector<std::string> resolve_flags(const std::vector<std::string>& flags);

// Answer for an item that does not read: {"_error":"...","_preview":"..."}.
std::string summary_error_object(std::string_view reader_error, std::string_view item_text);

}  // namespace norva::engine
