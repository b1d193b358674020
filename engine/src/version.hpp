#pragma once

#include <string_view>

namespace norva::engine {

// The engine's own version, reported to the front end.
std::string_view engine_version();

}  // namespace norva::engine
