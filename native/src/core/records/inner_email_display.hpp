// Display texts of an attached message, as its `InnerEmail` carries them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records/mail_address.hpp"

namespace norva::records {

// The subject, or "(No Subject)" when the message has none.
std::string inner_email_subject(const std::optional<std::string>& subject);

// "Name <addr>" for each address ("addr" alone when it has no name), joined
// by ", "; empty for no addresses.
std::string inner_email_address_text(const std::vector<MailAddress>& addresses);

// A message date as its header gives it: local time and offset from UTC.
struct MessageDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utc_offset_minutes = 0;
};

// RFC 3339: "2024-03-05T09:07:00Z" at offset zero, else with "+hh:mm" or
// "-hh:mm"; empty when the message has no date.
std::string inner_email_date_text(const std::optional<MessageDate>& date);

}  // namespace norva::records
