// The operating system's description of a failure with its number, as the
// desktop services answer it: "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace norva {

std::string os_error_text(int errno_value);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace norva
