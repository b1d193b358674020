// Random identifiers: version-4 UUIDs from the system's random source.
#pragma once

#include <string>

namespace norva {

// 36 characters, lower case with hyphens.
std::string new_uuid_v4();

}  // namespace norva
