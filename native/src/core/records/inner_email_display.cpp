/*
 * Turns the subject, addresses and date of a message into display text, with each function
 * independent of the others.
 */
#include "core/records/inner_email_display.hpp"

#include <cstdio>
#include <cstdlib>

namespace norva::records {

// Only an absent subject gets the placeholder; one that is present but empty stays empty.
std::string inner_email_subject(const std::optional<std::string>& subject) {
  return subject ? *subject : "(No Subject)";
}

std::string inner_email_address_text(const std::vector<MailAddress>& addresses) {
  std::string text;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const MailAddress& a = addresses[i];
    if (i > 0) text += ", ";
    if (a.name.empty()) {
      text += a.email;
    } else {
      text += a.name + " <" + a.email + ">";
    }
  }
  return text;
}

std::string inner_email_date_text(const std::optional<MessageDate>& date) {
  if (!date) return "";
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", date->year, date->month, date->day,
                        date->hour, date->minute, date->second);
  std::string text(buf, n);
  const int offset = date->utc_offset_minutes;
  if (offset == 0) return text + "Z";
  // The sign is printed separately, so the split needs the magnitude: -330 becomes 330, then 5 and
  // 30, giving "-05:30". Dividing -330 directly would put a minus sign on both parts.
  const int magnitude = std::abs(offset);
  n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text + std::string(buf, n);
}

}  // namespace norva::records
