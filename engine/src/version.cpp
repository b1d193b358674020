/*
 * Returns a view of a string literal, valid as long as the program runs.
 */
#include "version.hpp"

namespace norva::engine {

std::string_view engine_version() { return "0.9.4"; }

}  // namespace norva::engine
