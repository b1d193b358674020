/*
 * Turns the JSON a page sends for an account into an account record, for a new account or an
 * update. Nothing here reports an error: a member that is missing or of the wrong kind reads as
 * empty or absent. An update is first read just like a new account, and then each secret is
 * settled again from the input and the current secrets. Only secrets are carried over this way;
 * any other field left out of an update ends up empty or absent.
 */
#include "accounts/account_input.hpp"

#include <cstdint>
#include <limits>
#include <utility>

namespace norva::accounts {

namespace {

using records::AccountConfig;

// Null means that the member is absent or the input is no object. A member holding JSON null still
// gives a pointer, and secret_input needs that difference. The pointer leads into `input` and is
// good only as long as that is.
const json::Value* member(const json::Value& input, const char* key) {
  if (!input.is_object()) return nullptr;
  auto it = input.find(key);
  return it == input.end() ? nullptr : &*it;
}

std::string text_or_empty(const json::Value& input, const char* key) {
  const json::Value* v = member(input, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Any string, the empty one included.
std::optional<std::string> any_text(const json::Value& input, const char* key) {
  const json::Value* v = member(input, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Only a string with content; "" is as good as absent.
std::optional<std::string> filled_text(const json::Value& input, const char* key) {
  auto text = any_text(input, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

// A JSON integer of 0 or more; fractions, signs and wider numbers are
// another kind of value.
std::optional<uint64_t> whole_number(const json::Value& input, const char* key) {
  const json::Value* v = member(input, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  // Unsigned values are taken first because those above INT64_MAX would not fit the int64_t below.
  // A signed value can still be 0 or more, so only its sign decides.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  const int64_t n = v->get<int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<uint64_t>(n);
}

// A number beyond 65535 names no port: taking its low bits would connect
// somewhere the user never typed.
std::optional<uint16_t> port_number(const json::Value& input, const char* key) {
  auto n = whole_number(input, key);
  // 70000 gives no port here, where its low 16 bits would have given 4464.
  if (!n || *n > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  return static_cast<uint16_t>(*n);
}

// An optional string could not tell "leave it as it is" from "remove it", so the choice has its
// own type.
enum class SecretInput { Keep, Clear, Replace };

// Missing or "" keeps, null clears, any other string replaces; any other
// kind of value keeps as well, being no new secret.
SecretInput secret_input(const json::Value& input, const char* key, std::string& replacement) {
  // `replacement` is written only when the answer is Replace.
  const json::Value* v = member(input, key);
  if (!v) return SecretInput::Keep;
  if (v->is_null()) return SecretInput::Clear;
  if (!v->is_string() || v->get_ref<const std::string&>().empty()) return SecretInput::Keep;
  replacement = v->get<std::string>();
  return SecretInput::Replace;
}

// `out` is set in each case, which overrides what account_from_input read. With "t1" stored, "" or
// a missing member leaves "t1", null leaves nothing, and "t2" leaves "t2".
void merge_secret(const json::Value& input, const char* key, const std::optional<std::string>& current,
                  std::optional<std::string>& out) {
  std::string replacement;
  switch (secret_input(input, key, replacement)) {
    case SecretInput::Keep:
      out = current;
      break;
    case SecretInput::Clear:
      out = std::nullopt;
      break;
    case SecretInput::Replace:
      out = std::move(replacement);
      break;
  }
}

}  // namespace

AccountSecrets secrets_of(const AccountConfig& config) {
  // The values are matched by position, so they must follow the member order of AccountSecrets;
  // two optional ones swapped would still compile.
  return {config.password, config.oauth2_token, config.oauth2_refresh_token, config.oauth2_client_secret,
          config.smime_p12_password};
}

AccountConfig account_from_input(const json::Value& input, std::string id) {
  AccountConfig c;
  c.id = std::move(id);
  c.name = text_or_empty(input, "name");
  // The type and both TLS switches are fixed and do not come from the input.
  c.account_type = records::AccountType::Standard;
  c.email = text_or_empty(input, "email");
  c.imap_host = any_text(input, "imap_host");
  c.imap_port = port_number(input, "imap_port");
  c.imap_tls = true;
  c.smtp_host = any_text(input, "smtp_host");
  c.smtp_port = port_number(input, "smtp_port");
  c.smtp_tls = true;
  // An empty URL or OAuth text counts as absent, while an empty host or S/MIME text is kept as an
  // empty string.
  c.caldav_url = filled_text(input, "caldav_url");
  c.carddav_url = filled_text(input, "carddav_url");
  c.username = text_or_empty(input, "username");
  c.password = text_or_empty(input, "password");
  c.oauth2_token = filled_text(input, "oauth2_token");
  c.oauth2_refresh_token = filled_text(input, "oauth2_refresh_token");
  c.oauth2_token_expires_at = whole_number(input, "oauth2_token_expires_at");
  c.oauth2_client_id = filled_text(input, "oauth2_client_id");
  c.oauth2_client_secret = filled_text(input, "oauth2_client_secret");
  c.oauth2_token_url = filled_text(input, "oauth2_token_url");
  c.smime_p12_path = any_text(input, "smime_p12_path");
  c.smime_p12_password = any_text(input, "smime_p12_password");
  return c;
}

AccountConfig account_from_update(const json::Value& input, std::string id, const AccountSecrets& current) {
  AccountConfig c = account_from_input(input, std::move(id));
  // The config holds the password as a plain string, but merge_secret works on optional ones,
  // hence the local. A cleared password becomes "".
  std::optional<std::string> password = current.password;
  merge_secret(input, "password", current.password, password);
  c.password = password.value_or("");
  merge_secret(input, "oauth2_token", current.oauth2_token, c.oauth2_token);
  merge_secret(input, "oauth2_refresh_token", current.oauth2_refresh_token, c.oauth2_refresh_token);
  merge_secret(input, "oauth2_client_secret", current.oauth2_client_secret, c.oauth2_client_secret);
  merge_secret(input, "smime_p12_password", current.smime_p12_password, c.smime_p12_password);
  return c;
}

}  // namespace norva::accounts
