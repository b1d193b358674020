/*
 * Stores, reads and deletes secrets in the desktop's keyring through libsecret's blocking calls.
 * The three operations name an item by the same service, username and target attributes, so a
 * change to one must be made in all or stored items are no longer found. Failures arrive as a
 * GError, which take_error turns into the program's own error.
 */
#include "desktop/secret_store.hpp"

#include <libsecret/secret.h>

namespace norva::desktop {

namespace {

// The item's attributes: service, username (the key) and target.
constexpr const char* kTarget = "default";

// Items are matched by attributes alone, without the schema's name, so an item stored under
// another schema name is found too. The null entry ends the attribute list, and the object is
// static because libsecret is given a pointer to it.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.brantle-software.norva-offline.Credential",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Frees the error after copying its message, so callers must return at once and not use it again.
Error take_error(GError* err) {
  std::string text = err ? err->message : "secret store failure";
  if (err) g_error_free(err);
  return error(text);
}

}  // namespace

Result<bool> store_credential(const std::string& key, const std::string& value) {
  GError* err = nullptr;
  const std::string label = std::string(kSecretService) + ": " + key;
  // Passing the length keeps a value with zero bytes whole, where a C string would end at the
  // first one.
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
  // Storing under attributes that already exist replaces the old secret, so no delete is needed
  // first.
  const bool stored =
      secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &err,
                                        "service", kSecretService, "username", key.c_str(), "target", kTarget, nullptr);
  secret_value_unref(secret);
  if (!stored) return take_error(err);
  return true;
}

Result<std::string> get_credential(const std::string& key) {
  GError* err = nullptr;
  SecretValue* secret = secret_password_lookup_binary_sync(schema(), nullptr, &err, "service", kSecretService,
                                                           "username", key.c_str(), "target", kTarget, nullptr);
  // Checked before the null test, because a null secret alone means only that no such item exists.
  if (err) return take_error(err);
  if (!secret) return std::string();
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  // Copied before the release below, as the bytes belong to the secret value.
  std::string text(bytes, length);
  secret_value_unref(secret);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return error("the stored secret is not valid UTF-8");
  return text;
}

Result<bool> delete_credential(const std::string& key) {
  GError* err = nullptr;
  // The return value is ignored because it is also false when nothing matched. Only a set error
  // counts, so deleting an absent key succeeds.
  secret_password_clear_sync(schema(), nullptr, &err, "service", kSecretService, "username", key.c_str(), "target",
                             kTarget, nullptr);
  if (err) return take_error(err);
  return true;
}

}  // namespace norva::desktop
