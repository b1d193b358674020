// The full message for the reader: the server's "folderMessage" element tree
// turned into one `EmailBodyContent` record.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine {

// "From" and "Reply-To" tidied: a display name holding "," or ";" is quoted.
std::string clean_address(std::string_view text);

std::string parse_full_email(std::string_view elements_json, std::string_view folder, std::string_view uid);

}  // namespace norva::engine
