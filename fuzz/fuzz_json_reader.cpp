// The strict JSON reader on arbitrary bytes: it must answer an error text or a
// value, never crash or hang; what it accepts must survive a round trip
// through the writer, and the stored-text record readers must do the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/source.hpp"
#include "core/records/account_config.hpp"
#include "core/records/mail_address.hpp"
#include "core/records/parsed_message.hpp"

namespace {

template <class T>
void check_error_has_position(const norva::Result<T>& r) {
  if (!r.ok() && r.error().find(" at line ") == std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = norva::json::parse_value(text);
  check_error_has_position(parsed);
  if (parsed.ok()) {
    auto again = norva::json::parse_value(norva::json::to_text(*parsed));
    if (!again.ok() || *again != *parsed) std::abort();
  }

  auto account = norva::records::parse_account_config(text);
  check_error_has_position(account);
  if (account.ok()) {
    // What was read writes back to a text that reads again.
    if (!norva::records::parse_account_config(norva::records::account_config_to_text(*account)).ok()) std::abort();
  }
  check_error_has_position(norva::records::parse_mail_address_list(text));
  auto attachments = norva::records::deserialize_attachment_info_list(text);
  check_error_has_position(attachments);
  if (attachments.ok()) {
    auto again =
        norva::records::deserialize_attachment_info_list(norva::records::write_attachment_list_json(*attachments));
    if (!again.ok() || again->size() != attachments->size()) std::abort();
  }
  return 0;
}
