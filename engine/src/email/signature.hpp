// The sender's phone numbers and web site, read from the signature of a
// message's plain text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::engine {

// The phone number at the start of `text`: digits, blanks and "()+-./",
// beginning with a digit, "(" or "+".
std::optional<std::string> phone_prefix(std::string_view text);

std::string parse_email_signature(std::string_view text, std::string_view sender_email);

}  // namespace norva::engine
