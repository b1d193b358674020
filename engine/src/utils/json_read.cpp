/*
 * Adds null-tolerant and range-checked number readers on top of the shared JSON reader, each
 * returning false on failure.
 */
#include "utils/json_read.hpp"

#include <limits>

namespace norva::engine {

bool read_f64_or_null(json::Source& s, double& out) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  if (kind == json::Kind::Null) {
    out = std::numeric_limits<double>::quiet_NaN();
    // Peeking does not consume the null, so it has to be read here.
    return s.read_null();
  }
  return json::read_f64(s, out);
}

bool read_i32(json::Source& s, int32_t& out) {
  int64_t n = 0;
  if (!json::read_i64(s, n)) return false;
  // Checked in 64 bits before narrowing: 2147483648 fails and leaves out unchanged.
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
    return s.fail("invalid value: integer `" + std::to_string(n) + "`, expected i32");
  }
  out = static_cast<int32_t>(n);
  return true;
}

bool read_opt_i32(json::Source& s, std::optional<int32_t>& out) { return json::read_optional(s, out, read_i32); }

bool read_i32_list(json::Source& s, std::vector<int32_t>& out) { return json::read_list(s, out, read_i32); }

}  // namespace norva::engine
