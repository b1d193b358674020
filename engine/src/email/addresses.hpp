// Address lists typed by the user or found in headers, each export with its
// own rule for commas and quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norva::engine {

// Splits at commas outside double quotes, single quotes and angle brackets.
// An apostrophe opens single quotes only as the first non-blank character of
// an entry ('Doe, J' <j@x>); elsewhere (O'Brien) it is a plain character.
std::vector<std::string> split_address_list(std::string_view text);

// JSON answers of the three exports.
std::string split_addresses(std::string_view text);
std::string parse_recipients(std::string_view text);
std::string parse_addresses(std::string_view text);

}  // namespace norva::engine
