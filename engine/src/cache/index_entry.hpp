// One entry of the mail index cache (`EmailIndex`): built from a server folder
// item or from an `Email` summary, written and read as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/source.hpp"
#include "core/json/value.hpp"
#include "utils/json_text.hpp"

namespace norva::engine {

struct EmailIndex {
  std::string id;
  std::string folder;
  std::string uid;
  std::string username;
  std::string from;
  std::string fromEmail;
  std::string to;
  std::vector<std::string> toEmails;
  std::string cc;
  std::vector<std::string> ccEmails;
  std::string replyTo;
  std::string subject;
  std::string subjectLower;
  double date = 0;
  std::string dateStr;
  uint64_t size = 0;
  std::vector<std::string> flags;
  bool read = false;
  bool flagged = false;
  bool answered = false;
  bool forwarded = false;
  bool draft = false;
  bool junk = false;
  bool deleted = false;
  std::vector<std::string> labels;
  std::string priority;
  std::string color;
  bool hasAttachment = false;
  std::string messageId;
  std::string references;
  std::string contentType;
  bool isCalendarEvent = false;
  bool isSigned = false;
  std::optional<std::string> bodyText;
  bool bodyIndexed = false;
  std::optional<std::string> attachmentText;
  std::optional<std::vector<std::string>> attachmentExts;
  double cachedAt = 0;
};

// Builds an entry from a parsed item (a ZENRO element or an `Email` record);
// never fails.
EmailIndex build_email_index(const json::Value& item, std::string_view folder, std::string_view username,
                             double cachedAt);

// Sets the seven flag booleans and the labels from `flags`.
void apply_flags(EmailIndex& entry);

void write_email_index(JsonText& w, const EmailIndex& entry);
std::string email_index_json(const EmailIndex& entry);
bool read_email_index(json::Source& s, EmailIndex& out);

struct IndexDate {
  double date = 0;
  std::string dateStr;
};

// The index's date rule: the compact server form normalised, then read at
// fixed positions as UTC.
IndexDate index_date_from_text(std::string_view text);

// The lower-case address of a display text ("Ann <ann@x>" or "ann@x").
std::string extract_address(std::string_view text);
// The addresses of a comma-separated list (commas inside quotes do not split).
std::vector<std::string> extract_address_list(std::string_view text);

}  // namespace norva::engine
