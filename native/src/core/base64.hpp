// Base64 in the RFC 4648 alphabets: standard ("+" and "/") and URL-safe ("-"
// and "_"), padded or not, decoded strictly: no white space, padding exactly
// as the form asks, and no stray bits in the last symbol. Lenient decoders
// let two texts name the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace norva {

enum class Base64Alphabet { Standard, UrlSafe };
enum class Base64Padding { Required, Refused };

// The standard alphabet with padding.
std::string base64_encode(std::string_view bytes);

// Error texts name the offending symbol and its offset.
Result<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::Standard,
                                  Base64Padding padding = Base64Padding::Required);

// Tries the four forms in turn (standard padded, standard unpadded, URL-safe
// padded, URL-safe unpadded); the error is that of the last form.
Result<std::string> base64_decode_any_form(std::string_view text);

}  // namespace norva
