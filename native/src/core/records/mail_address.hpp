// A display name with a mail address: senders and recipients of messages,
// attendees and organizers of events, the address columns of the IMAP cache.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::records {

struct MailAddress {
  std::string name;
  std::string email;

  bool operator==(const MailAddress&) const = default;
};

// Field readers for records that hold addresses.
bool read_mail_address(json::Source& s, MailAddress& out);
bool read_mail_address_list(json::Source& s, std::vector<MailAddress>& out);

// From an already parsed value (an IPC argument).
Result<MailAddress> deserialize_mail_address(const json::Value& value);
Result<std::vector<MailAddress>> deserialize_mail_address_list(const json::Value& value);

// From the stored text of an address column (one JSON array).
Result<std::vector<MailAddress>> parse_mail_address_list(std::string_view text);

// Value builder: {"email", "name"}.
json::Value mail_address_to_json(const MailAddress& address);
// Compact text of a list, each address as {"name", "email"}.
std::string write_address_list_json(const std::vector<MailAddress>& addresses);

void put_mail_address_list_entry(json::Value& obj, std::string_view name, const std::vector<MailAddress>& addresses);
void put_organizer_entry(json::Value& obj, const std::optional<MailAddress>& organizer);

}  // namespace norva::records
