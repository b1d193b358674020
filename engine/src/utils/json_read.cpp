#include "utils/json_read.hpp"

#include <limits>

namespace norva::engine {

bool read_json_value(json::Source& s, json::Value& out) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  switch (kind) {
    case json::Kind::Null:
      out = nullptr;
      return s.read_null();
    case json::Kind::Bool: {
      bool b = false;
      if (!s.read_bool(b)) return false;
      out = b;
      return true;
    }
    case json::Kind::Number: {
      json::Number n;
      if (!s.read_number(n)) return false;
      switch (n.type) {
        case json::Number::Type::Unsigned: out = n.u; break;
        case json::Number::Type::Negative: out = n.i; break;
        case json::Number::Type::Float: out = n.f; break;
      }
      return true;
    }
    case json::Kind::String: {
      std::string str;
      if (!s.read_string(str)) return false;
      out = std::move(str);
      return true;
    }
    case json::Kind::Array: {
      out = json::Value::array();
      if (!s.begin_array()) return false;
      for (;;) {
        bool more = false;
        if (!s.next_element(more)) return false;
        if (!more) return true;
        json::Value element;
        if (!read_json_value(s, element)) return false;
        out.push_back(std::move(element));
      }
    }
    case json::Kind::Object: {
      out = json::Value::object();
      return read_map(s, [&](const std::string& key, json::Source& src) {
        return read_json_value(src, out[key]);
      });
    }
  }
  return false;
}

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
