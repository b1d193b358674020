#include "utils/json_read.hpp"

#include <limits>

namespace norva::engine {

bool read_f64_or_null(json::Source& s, double& out) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  if (kind == json::Kind::Null) {
    out = std::numeric_limits<double>::quiet_NaN();
    return s.read_null();
  }
  return json::read_f64(s, out);
}

}  // namespace norva::engine
