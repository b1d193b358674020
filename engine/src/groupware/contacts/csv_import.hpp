// What the contacts import reads: CSV text and telephone numbers.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::contacts {

// The rows of a CSV text as a JSON array of arrays of trimmed texts.
std::string parse_csv(std::string_view csv_text);

// A number without separators, with "+" and the country code in front
// (German when it starts with a single 0).
std::string normalize_phone(std::string_view phone);

}  // namespace norva::engine::contacts
