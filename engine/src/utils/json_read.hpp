// Readers the engine adds to the shared record reader.
#pragma once

#include <string>

#include "core/json/record.hpp"
#include "core/json/source.hpp"
#include "core/json/value.hpp"

namespace norva::engine {

// A number, or null read as not-a-number: the writers put null where a time
// was not finite, so their texts must read back.
bool read_f64_or_null(json::Source& s, double& out);

using json::read_map;

}  // namespace norva::engine
