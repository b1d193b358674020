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

// An object whose members are read by `read_member` (key, source).
template <class F>
bool read_map(json::Source& s, F&& read_member) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  if (kind != json::Kind::Object) return json::fail_invalid_type(s, "a map");
  if (!s.begin_object()) return false;
  std::string key;
  for (;;) {
    bool more = false;
    if (!s.next_key(more, key)) return false;
    if (!more) return true;
    if (!read_member(key, s)) return false;
  }
}

}  // namespace norva::engine
