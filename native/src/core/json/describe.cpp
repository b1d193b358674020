/*
 * Puts a JSON value into words for error messages. Source::describe_next peeks at the kind, reads
 * a scalar and passes numbers and strings to the two formatting functions, while containers are
 * only named.
 */
#include <cstdio>

#include "core/json/number_text.hpp"
#include "core/json/source.hpp"

namespace norva::json {

std::string describe_number(const Number& n) {
  switch (n.type) {
    case Number::Type::Unsigned:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Type::Negative:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Type::Float:
      // format_float keeps a fractional part, so 1.0 reads as "1.0" and cannot be taken for an
      // integer.
      return "floating point `" + format_float(n.f) + "`";
  }
  return {};
}

std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

// `out` is set only on success; false means that peeking or reading failed.
bool Source::describe_next(std::string& out) {
  Kind kind;
  if (!peek(kind)) return false;
  switch (kind) {
    case Kind::Null:
      out = "null";
      return read_null();
    case Kind::Bool: {
      bool b = false;
      if (!read_bool(b)) return false;
      out = b ? "boolean `true`" : "boolean `false`";
      return true;
    }
    case Kind::Number: {
      Number n;
      if (!read_number(n)) return false;
      out = describe_number(n);
      return true;
    }
    case Kind::String: {
      std::string s;
      if (!read_string(s)) return false;
      out = describe_string(s);
      return true;
    }
    // Containers are neither opened nor skipped here, so their contents remain unread in the
    // source.
    case Kind::Array:
      out = "sequence";
      return true;
    case Kind::Object:
      out = "map";
      return true;
  }
  return false;
}

}  // namespace norva::json
