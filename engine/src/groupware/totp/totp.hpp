// Time-based one-time codes (six digits, 30-second steps, HMAC-SHA-1) for the
// account's second sign-in factor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine::totp {

// A new shared secret: 10 bytes from the host's secure random source, as 16
// base32 characters.
std::string generate_secret();

// The six-digit code of step `step` for the decoded key.
std::string code_at_step(std::string_view key, int64_t step);

// Whether `code` is the code of the current step or of one at most `window`
// steps away; false for a negative window or a secret that does not decode.
bool verify_code(std::string_view secret, std::string_view code, int32_t window);

// The QR-code image (base64) out of the setup script's reply elements, the
// empty text when there is none.
std::string setup_image(std::string_view data_json);

}  // namespace norva::engine::totp
