// The strict JSON reader on arbitrary bytes: it must answer an error text or a
// value, never crash or hang, and what it accepts must survive a round trip
// through the writer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/source.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = norva::json::parse_value(text);
  if (!parsed.ok()) {
    if (parsed.error().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  const std::string written = norva::json::to_text(*parsed);
  auto again = norva::json::parse_value(written);
  if (!again.ok() || *again != *parsed) std::abort();
  return 0;
}
