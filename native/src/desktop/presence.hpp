// The user-presence check: polkit asks the logged-in user to authenticate
// (through the session's authentication agent) for the program's own action.
#pragma once

#include <string>

#include "core/result.hpp"

namespace norva::desktop {

// The action the check asks for; its policy (auth_self) ships beside the code.
inline constexpr const char* kPresenceAction = "com.brantle-software.norva-offline.verify-presence";

// True only when the user authenticated; false when the user declined or
// failed, and when no system bus, no polkit or no agent can answer. Other
// failures of the facility are errors.
Result<bool> verify_user_presence(const std::string& reason);

}  // namespace norva::desktop
