// Access rights, shared-file links and one-time codes as plain functions:
// texts in, texts or flags out. The WebAssembly exports wrap these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine::api {

// Access rights
std::string formatRights(std::string_view rights);
std::string getRightsFromPreset(std::string_view preset);
std::string getPresetFromRights(std::string_view rights);
std::string parseRightsString(std::string_view rights_str);
bool hasRight(std::string_view rights, std::string_view right);
bool canRead(std::string_view rights);
bool canWrite(std::string_view rights);
bool canDelete(std::string_view rights);
bool isAdmin(std::string_view rights);
bool isSharedPath(std::string_view path);
std::string getOwnerFromPath(std::string_view path);

// Shared-file links
std::string buildViewerUrl(std::string_view base_url, std::string_view user_name, std::string_view path,
                           std::string_view access_pwd);
std::string buildUploadUrl(std::string_view base_url, std::string_view user_name, std::string_view path,
                           std::string_view access_pwd);
std::string buildPublicUrl(std::string_view base_url, std::string_view user_name, std::string_view path,
                           std::string_view access_pwd);

// One-time codes
std::string generateTotpSecret();
bool verifyTotpCode(std::string_view secret, std::string_view code, int32_t window);
std::string processTotpSetup(std::string_view data_json);

}  // namespace norva::engine::api
