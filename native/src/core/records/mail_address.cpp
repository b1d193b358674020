/*
 * Converts address records between JSON and `MailAddress`. One field table drives all reading: a
 * reader for a single address, a list reader built on it, and thin entry points that run either
 * over a parsed value or over text. All writing goes through one template over the JSON object
 * type, and the type chosen decides the member order of the result.
 */
#include "core/records/mail_address.hpp"

#include <array>

#include "core/records/record_fields.hpp"
#include "core/records/value_builder.hpp"

namespace norva::records {

namespace {

using json::Presence;

// The size is written by hand and repeated in the text of `kSpec`, so a new field changes both.
constexpr std::array<json::Field<MailAddress>, 2> kFields{{
    {"name", Presence::Required, member<json::read_str, &MailAddress::name>},
    {"email", Presence::Required, member<json::read_str, &MailAddress::email>},
}};

constexpr json::RecordSpec<MailAddress> kSpec{"struct Address", "struct Address with 2 elements", kFields};

template <JsonObject J>
J address_json(const MailAddress& address) {
  J obj = J::object();
  // The order of these two calls shows only on a `json::OrderedValue`.
  put_str_entry(obj, "name", address.name);
  put_str_entry(obj, "email", address.email);
  return obj;
}

}  // namespace

bool read_mail_address(json::Source& s, MailAddress& out) { return json::read_record(s, kSpec, out); }

bool read_mail_address_list(json::Source& s, std::vector<MailAddress>& out) {
  return list_of<MailAddress, read_mail_address>(s, out);
}

Result<MailAddress> deserialize_mail_address(const json::Value& value) {
  return json::read_value(value, read_mail_address);
}

Result<std::vector<MailAddress>> deserialize_mail_address_list(const json::Value& value) {
  return json::read_value(value, read_mail_address_list);
}

Result<std::vector<MailAddress>> parse_mail_address_list(std::string_view text) {
  return json::read_text(text, read_mail_address_list);
}

json::Value mail_address_to_json(const MailAddress& address) { return address_json<json::Value>(address); }

std::string write_address_list_json(const std::vector<MailAddress>& addresses) {
  // Going through `mail_address_to_json` here would sort `email` before `name`; the ordered
  // instantiation keeps `name` first.
  return json::to_text(list_to_json<json::OrderedValue>(addresses, address_json<json::OrderedValue>));
}

void put_mail_address_list_entry(json::Value& obj, std::string_view name, const std::vector<MailAddress>& addresses) {
  put_entry(obj, name, list_to_json<json::Value>(addresses, mail_address_to_json));
}

void put_organizer_entry(json::Value& obj, const std::optional<MailAddress>& organizer) {
  std::optional<json::Value> value;
  // Converted first, because `put_optional_entry` stores the held value as it is. Without an
  // organizer the member is still written, as null.
  if (organizer) value = mail_address_to_json(*organizer);
  put_optional_entry(obj, "organizer", value);
}

}  // namespace norva::records
