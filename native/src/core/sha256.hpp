// SHA-256 digests as text.
#pragma once

#include <string>
#include <string_view>

namespace norva {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace norva
