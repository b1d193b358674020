#pragma once

#include <string>
#include <string_view>

namespace norva::engine {

// "#abc" becomes "#AABBCC", the empty text the default grey "#4B5563"; any
// other text stays as it is.
std::string normalize_color(std::string_view color);

}  // namespace norva::engine
