#pragma once

#include <string>
#include <string_view>

namespace norva::engine {

// Reads the server's dictionary notation, {"KEY"=(#1,#2);"OTHER"=(#3);}, into
// a JSON object from each key to its list of numbers.
std::string parse_ovk_dictionary(std::string_view text);

}  // namespace norva::engine
