#include "version.hpp"

namespace norva::engine {

std::string_view engine_version() { return "0.1.0"; }

}  // namespace norva::engine
