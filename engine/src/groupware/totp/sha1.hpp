// SHA-1 and HMAC-SHA-1, which one-time codes are computed with. The engine has
// no crypto library of its own in WebAssembly, so it carries these two.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace norva::engine::totp {

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest sha1(std::string_view message);
Sha1Digest hmac_sha1(std::string_view key, std::string_view message);

}  // namespace norva::engine::totp
