// Reading `Email` summaries back from JSON, strictly: required keys, no
// repeated keys, exact types.
#pragma once

#include "core/json/source.hpp"
#include "email/summary.hpp"

namespace norva::engine {

bool read_email(json::Source& s, Email& out);

}  // namespace norva::engine
