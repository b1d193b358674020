// Text helpers over UTF-8: white space folding and validation.
#pragma once

#include <string>
#include <string_view>

#include "core/json/utf8.hpp"
#include "core/white_space.hpp"

namespace norva::offline {

using json::is_valid_utf8;

// Every run of white space as one space, none at either end.
std::string collapse_whitespace(std::string_view text);

}  // namespace norva::offline
