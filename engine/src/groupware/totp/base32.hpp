// Base32 (A-Z, 2-7, most significant bits first), as authenticator
// applications write their shared secrets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::engine::totp {

// Without padding.
std::string base32_encode(std::string_view bytes);

// White space around the text, lower case and "=" are tolerated; any other
// character outside the alphabet gives none. Leftover bits are dropped.
std::optional<std::string> base32_decode(std::string_view text);

}  // namespace norva::engine::totp
