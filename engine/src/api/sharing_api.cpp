/*
 * Exposes rights, shared-file links and one-time codes under plain names by passing each call on
 * to the sharing and totp code. Rights and paths travel as text, and no state is kept between
 * calls. Two shapes are adapted on the way: a list of letters becomes a JSON array, and the loose
 * link arguments are packed into one braced value.
 */
#include "api/sharing_api.hpp"

#include "groupware/sharing/file_links.hpp"
#include "groupware/sharing/rights.hpp"
#include "groupware/totp/totp.hpp"
#include "utils/json_text.hpp"

namespace norva::engine::api {

std::string formatRights(std::string_view rights) { return sharing::format_rights(rights); }
std::string getRightsFromPreset(std::string_view preset) { return sharing::rights_from_preset(preset); }
std::string getPresetFromRights(std::string_view rights) { return sharing::preset_from_rights(rights); }

std::string parseRightsString(std::string_view rights_str) {
  std::string out;
  // JsonText appends to the string it was given, so the temporary writer can go away and the array
  // stays in out.
  JsonText(out).strings(sharing::rights_letters(rights_str));
  return out;
}

bool hasRight(std::string_view rights, std::string_view right) { return sharing::has_right(rights, right); }
bool canRead(std::string_view rights) { return sharing::can_read(rights); }
bool canWrite(std::string_view rights) { return sharing::can_write(rights); }
bool canDelete(std::string_view rights) { return sharing::can_delete(rights); }
bool isAdmin(std::string_view rights) { return sharing::is_admin(rights); }
bool isSharedPath(std::string_view path) { return sharing::is_shared_path(path); }
std::string getOwnerFromPath(std::string_view path) { return sharing::owner_from_path(path); }

std::string buildViewerUrl(std::string_view base_url, std::string_view user_name, std::string_view path,
                           std::string_view access_pwd) {
  // The braces fill the link value by position. All four are string views, so a changed order
  // would compile and put, say, the password where the path belongs.
  return sharing::viewer_url({base_url, user_name, path, access_pwd});
}

std::string buildUploadUrl(std::string_view base_url, std::string_view user_name, std::string_view path,
                           std::string_view access_pwd) {
  // Same positional order as the viewer link: base, user, path, password.
  return sharing::upload_url({base_url, user_name, path, access_pwd});
}

std::string buildPublicUrl(std::string_view base_url, std::string_view user_name, std::string_view path,
                           std::string_view access_pwd) {
  // The order has to stay in step with the two builders above.
  return sharing::public_url({base_url, user_name, path, access_pwd});
}

std::string generateTotpSecret() { return totp::generate_secret(); }

// The secret comes first and the code second; both are string views, so the compiler accepts them
// swapped. window is handed on unchecked against any range here.
bool verifyTotpCode(std::string_view secret, std::string_view code, int32_t window) {
  return totp::verify_code(secret, code, window);
}

std::string processTotpSetup(std::string_view data_json) { return totp::setup_image(data_json); }

}  // namespace norva::engine::api
