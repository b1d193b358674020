#pragma once

#include <string>
#include <string_view>

namespace norva::engine {

// The server's compact date ("20260118T201547", maybe with a zone letter) in
// ISO form ("2026-01-18T20:15:47"); any other text comes back unchanged.
std::string parse_date(std::string_view text);

}  // namespace norva::engine
