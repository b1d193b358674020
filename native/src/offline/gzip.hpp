// The gzip members of stored bodies: level 6, no file name, time 0 and the
// "unknown" operating system byte, so the same text always gives the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace norva::offline {

Result<std::string> gzip_compress(std::string_view text);
// Decodes one gzip member; a damaged or truncated member is an error.
Result<std::string> gzip_decompress(std::string_view bytes);

}  // namespace norva::offline
