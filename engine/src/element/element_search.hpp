#pragma once

#include <string_view>

#include "element/zenro_element.hpp"

namespace norva::engine {

// The first element with exactly this tag, depth first in document order (the
// root included); none when no element has it.
const ZenroElement* find_element(const ZenroElement& root, std::string_view tag);

}  // namespace norva::engine
