/*
 * Copies address lists and the date out of GMime objects into the program's records. Address
 * groups are flattened by recursion, and a null list simply gives no entries.
 */
#include "mime/message_fields.hpp"

namespace norva::mime {

namespace {

void append_addresses(InternetAddressList* list, std::vector<records::MailAddress>& out) {
  for (int i = 0; list != nullptr && i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      // A list of A, a group of B and C, then D gives A, B, C, D; the group's own name is lost.
      append_addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
      continue;
    }
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    if (addr == nullptr || *addr == '\0') continue;
    const char* name = internet_address_get_name(address);
    out.push_back({name ? name : "", addr});
  }
}

}  // namespace

std::vector<records::MailAddress> mail_addresses(InternetAddressList* list) {
  std::vector<records::MailAddress> out;
  append_addresses(list, out);
  return out;
}

std::optional<records::MessageDate> message_date(GMimeMessage* message) {
  // The date still belongs to the message, so it is not released here.
  GDateTime* date = g_mime_message_get_date(message);
  if (date == nullptr) return std::nullopt;
  records::MessageDate out;
  out.year = g_date_time_get_year(date);
  out.month = g_date_time_get_month(date);
  out.day = g_date_time_get_day_of_month(date);
  out.hour = g_date_time_get_hour(date);
  out.minute = g_date_time_get_minute(date);
  out.second = g_date_time_get_second(date);
  // GLib gives the offset in microseconds: +02:00 is 7,200,000,000, which becomes 120. Dividing
  // before the cast keeps it within int.
  out.utc_offset_minutes = static_cast<int>(g_date_time_get_utc_offset(date) / G_TIME_SPAN_MINUTE);
  return out;
}

}  // namespace norva::mime
