// The server web interface's session: its login form posted natively, the
// session id read from the redirect the server answers with.
#pragma once

#include <chrono>
#include <string>

#include "core/result.hpp"

namespace norva::net {

inline constexpr std::chrono::milliseconds kLoginLimit = std::chrono::seconds(30);

Result<std::string> ovk_http_login_sid(const std::string& base_url, const std::string& username,
                                       const std::string& password, std::chrono::milliseconds limit = kLoginLimit);

// The id after the first "/Session/" of a redirect target, or the error text.
Result<std::string> session_id_from_location(const std::string& location);

}  // namespace norva::net
