/*
 * Reads and writes the account record as JSON. Reading is driven by `kFields`, which pairs each
 * member name with a presence rule and a reader; `kSpec` hands that table to the generic record
 * reader, so parsing a text and reading from an open source obey the same rules. Writing does not
 * use the table: one template builds the object member by member for both output types and blanks
 * the secrets on the way. A new member therefore has to be added in the struct, in the table and
 * in `account_json`.
 */
#include "core/records/account_config.hpp"

#include <array>

#include "core/records/record_fields.hpp"
#include "core/records/value_builder.hpp"

namespace norva::records {

namespace {

using json::Presence;
using R = AccountConfig;

constexpr std::string_view kStandard = "standard";

// Both JSON forms of the type end here, so they accept the same names and give the same error. The
// match is exact: "Standard" fails with "unknown variant `Standard`, expected `standard`", and
// `out` is left untouched.
bool account_type_named(json::Source& s, const std::string& name, AccountType& out) {
  if (name != kStandard) {
    return s.fail("unknown variant `" + name + "`, expected `" + std::string(kStandard) + "`");
  }
  out = AccountType::Standard;
  return true;
}

// The object form names the variant as its only key, with a null value.
bool read_account_type_object(json::Source& s, AccountType& out) {
  // Shared by the two ways of not having exactly one key: `{}` fails at the first key lookup,
  // `{"standard": null, "x": 1}` at the second.
  constexpr std::string_view kNotSingle = "invalid value: map, expected map with a single key";
  if (!s.begin_object()) return false;
  bool has_key = false;
  std::string key;
  if (!s.next_key(has_key, key)) return false;
  if (!has_key) return s.fail(std::string(kNotSingle));
  // The name is checked before its value is looked at, so `{"other": 5}` reports the unknown
  // variant and not the wrong value type.
  if (!account_type_named(s, key, out)) return false;
  json::Kind kind;
  // Looking at the kind first lets a value such as 5 be reported as an invalid type where "unit"
  // was expected.
  if (!s.peek(kind)) return false;
  if (kind != json::Kind::Null) return json::fail_invalid_type(s, "unit");
  if (!s.read_null()) return false;
  // This second lookup has to find the end of the object. `out` is already set by now, so a caller
  // must go by the return value and not by `out`.
  if (!s.next_key(has_key, key)) return false;
  if (has_key) return s.fail(std::string(kNotSingle));
  return true;
}

// In the array form only the OAuth refresh members may be left out (they stay
// absent); every other member must be given, null included.
constexpr std::array<json::Field<R>, 23> kFields{{
    {"id", Presence::Required, member<json::read_str, &R::id>},
    {"name", Presence::Required, member<json::read_str, &R::name>},
    {"account_type", Presence::Required, member<read_account_type, &R::account_type>},
    {"email", Presence::Required, member<json::read_str, &R::email>},
    {"imap_host", Presence::Optional, member<json::read_opt_str, &R::imap_host>},
    {"imap_port", Presence::Optional, member<json::read_opt_u16, &R::imap_port>},
    {"imap_tls", Presence::Optional, member<json::read_opt_bool, &R::imap_tls>},
    {"smtp_host", Presence::Optional, member<json::read_opt_str, &R::smtp_host>},
    {"smtp_port", Presence::Optional, member<json::read_opt_u16, &R::smtp_port>},
    {"smtp_tls", Presence::Optional, member<json::read_opt_bool, &R::smtp_tls>},
    {"caldav_url", Presence::Optional, member<json::read_opt_str, &R::caldav_url>},
    {"carddav_url", Presence::Optional, member<json::read_opt_str, &R::carddav_url>},
    {"zenro_url", Presence::Optional, member<json::read_opt_str, &R::zenro_url>},
    {"username", Presence::Required, member<json::read_str, &R::username>},
    {"password", Presence::Required, member<json::read_str, &R::password>},
    {"oauth2_token", Presence::Optional, member<json::read_opt_str, &R::oauth2_token>},
    {"oauth2_refresh_token", Presence::Fallback, member<json::read_opt_str, &R::oauth2_refresh_token>},
    {"oauth2_token_expires_at", Presence::Fallback, member<json::read_opt_u64, &R::oauth2_token_expires_at>},
    {"oauth2_client_id", Presence::Fallback, member<json::read_opt_str, &R::oauth2_client_id>},
    {"oauth2_client_secret", Presence::Fallback, member<json::read_opt_str, &R::oauth2_client_secret>},
    {"oauth2_token_url", Presence::Fallback, member<json::read_opt_str, &R::oauth2_token_url>},
    {"smime_p12_path", Presence::Optional, member<json::read_opt_str, &R::smime_p12_path>},
    {"smime_p12_password", Presence::Optional, member<json::read_opt_str, &R::smime_p12_password>},
}};

// The second text spells out the member count, so it has to change together with the size of
// `kFields`.
constexpr json::RecordSpec<R> kSpec{"struct AccountConfig", "struct AccountConfig with 23 elements", kFields};

// One builder serves both output types, so the stored text and the value object cannot come to
// differ in their members or in which secrets are blanked.
template <JsonObject J>
J account_json(const AccountConfig& c) {
  // Stands in for the optional secrets below: passing this empty optional writes null without
  // looking at what the record holds.
  const std::optional<std::string> blank;
  J obj = J::object();
  put_str_entry(obj, "id", c.id);
  put_str_entry(obj, "name", c.name);
  put_str_entry(obj, "account_type", account_type_text(c.account_type));
  put_str_entry(obj, "email", c.email);
  put_opt_str_entry(obj, "imap_host", c.imap_host);
  put_opt_port_entry(obj, "imap_port", c.imap_port);
  put_opt_bool_entry(obj, "imap_tls", c.imap_tls);
  put_opt_str_entry(obj, "smtp_host", c.smtp_host);
  put_opt_port_entry(obj, "smtp_port", c.smtp_port);
  put_opt_bool_entry(obj, "smtp_tls", c.smtp_tls);
  put_opt_str_entry(obj, "caldav_url", c.caldav_url);
  put_opt_str_entry(obj, "carddav_url", c.carddav_url);
  put_opt_str_entry(obj, "zenro_url", c.zenro_url);
  put_str_entry(obj, "username", c.username);
  // Secrets live in the desktop secret store, never in this text.
  put_str_entry(obj, "password", "");
  // Unlike these optional members, `password` is a plain string that must be given on reading,
  // which is why it is written as empty text and not as null.
  put_opt_str_entry(obj, "oauth2_token", blank);
  put_opt_str_entry(obj, "oauth2_refresh_token", blank);
  // The expiry time, client id and token URL are not secrets and are written from the record; only
  // the tokens and the client secret around them are blanked.
  put_token_expiry_entry(obj, c.oauth2_token_expires_at);
  put_opt_str_entry(obj, "oauth2_client_id", c.oauth2_client_id);
  put_opt_str_entry(obj, "oauth2_client_secret", blank);
  put_opt_str_entry(obj, "oauth2_token_url", c.oauth2_token_url);
  put_opt_str_entry(obj, "smime_p12_path", c.smime_p12_path);
  put_opt_str_entry(obj, "smime_p12_password", blank);
  return obj;
}

}  // namespace

// A value without its own case falls out of the switch and yields "standard". A new enumerator
// needs a case here and a branch in `account_type_named`, or it would be stored under the wrong
// name.
std::string_view account_type_text(AccountType type) {
  switch (type) {
    case AccountType::Standard:
      break;
  }
  return kStandard;
}

// Peeking leaves the value in place, so the branch chosen by its kind can still read it whole.
// Kinds other than string and object, such as a number or null, fail as an invalid type.
bool read_account_type(json::Source& s, AccountType& out) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  if (kind == json::Kind::String) {
    std::string name;
    return s.read_string(name) && account_type_named(s, name, out);
  }
  if (kind == json::Kind::Object) return read_account_type_object(s, out);
  return json::fail_invalid_type(s, "enum AccountType");
}

bool read_account_config(json::Source& s, AccountConfig& out) { return json::read_record(s, kSpec, out); }

Result<AccountConfig> parse_account_config(std::string_view text) { return json::read_text(text, read_account_config); }

// Reading this text back does not restore the credentials: the password comes back empty and the
// other secrets absent, so the result equals `config` only if it held none.
std::string account_config_to_text(const AccountConfig& config) {
  return json::to_text(account_json<json::OrderedValue>(config));
}

json::Value account_config_to_json(const AccountConfig& config) { return account_json<json::Value>(config); }

}  // namespace norva::records
