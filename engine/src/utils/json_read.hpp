// Readers the engine adds to the shared record reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/source.hpp"
#include "core/json/value.hpp"

namespace norva::engine {

// A number, or null read as not-a-number: the writers put null where a time
// was not finite, so their texts must read back.
bool read_f64_or_null(json::Source& s, double& out);

// A JSON integer in the signed 32-bit range; a fraction or anything else does
// not read.
bool read_i32(json::Source& s, int32_t& out);
bool read_opt_i32(json::Source& s, std::optional<int32_t>& out);
bool read_i32_list(json::Source& s, std::vector<int32_t>& out);

// Null leaves the record's default in place; anything else is read by `read`.
template <class T>
bool read_or_default(json::Source& s, T& out, bool (*read)(json::Source&, T&)) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  if (kind == json::Kind::Null) return s.read_null();
  return read(s, out);
}

using json::read_map;

}  // namespace norva::engine
