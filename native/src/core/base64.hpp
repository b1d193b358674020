// Standard base64 (RFC 4648 alphabet with "+" and "/", padded), decoded
// strictly: no white space, the final "=" characters required, and no stray
// bits in the last symbol. Lenient decoders let two texts name the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace norva {

std::string base64_encode(std::string_view bytes);

// Error texts name the offending symbol and its offset.
Result<std::string> base64_decode(std::string_view text);

}  // namespace norva
