/*
 * Builds a Value tree from any JSON source by recursive descent, with parse_value as the entry for
 * text. Each level peeks at the kind, then consumes exactly that value, so a parent can go on with
 * its next element or member.
 */
#include "core/json/record.hpp"
#include "core/json/source.hpp"

namespace norva::json {

bool read_any_value(Source& s, Value& out) {
  Kind kind;
  if (!s.peek(kind)) return false;
  switch (kind) {
    case Kind::Null:
      out = nullptr;
      return s.read_null();
    case Kind::Bool: {
      bool b = false;
      if (!s.read_bool(b)) return false;
      out = b;
      return true;
    }
    case Kind::Number: {
      Number n;
      if (!s.read_number(n)) return false;
      // The number keeps the form the source gave it: unsigned, negative or floating point.
      switch (n.type) {
        case Number::Type::Unsigned:
          out = n.u;
          break;
        case Number::Type::Negative:
          out = n.i;
          break;
        case Number::Type::Float:
          out = n.f;
          break;
      }
      return true;
    }
    case Kind::String: {
      std::string str;
      if (!s.read_string(str)) return false;
      out = std::move(str);
      return true;
    }
    case Kind::Array: {
      out = Value::array();
      if (!s.begin_array()) return false;
      for (;;) {
        bool more = false;
        // False from next_element means failure; the end of the array is a success with `more`
        // still false.
        if (!s.next_element(more)) return false;
        if (!more) return true;
        Value element;
        if (!read_any_value(s, element)) return false;
        out.push_back(std::move(element));
      }
    }
    case Kind::Object:
      out = Value::object();
      // A repeated name keeps its last value.
      return read_map(s, [&](const std::string& key, Source& src) { return read_any_value(src, out[key]); });
  }
  return false;
}

Result<Value> parse_value(std::string_view text) {
  TextSource s(text);
  Value v;
  // finish() runs only after a complete value, and a failure of either step returns the error held
  // by the source.
  if (!read_any_value(s, v) || !s.finish()) return error(s.error());
  return v;
}

}  // namespace norva::json
