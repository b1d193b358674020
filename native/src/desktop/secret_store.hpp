// Credentials in the desktop secret store (the freedesktop Secret Service on
// the session bus): one item per key under the service "norva-desktop".
// Nothing is cached here: every call asks the store.
#pragma once

#include <string>

#include "core/result.hpp"

namespace norva::desktop {

inline constexpr const char* kSecretService = "norva-desktop";

Result<bool> store_credential(const std::string& key, const std::string& value);
// The empty text when the store holds no such entry.
Result<std::string> get_credential(const std::string& key);
// True also when there was no such entry.
Result<bool> delete_credential(const std::string& key);

}  // namespace norva::desktop
