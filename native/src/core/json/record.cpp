/*
 * Reads typed members from a JSON source and words the errors for values that do not fit. The
 * readers for strings, booleans and numbers first check the kind through expect, so a mismatch is
 * described before anything is consumed as the wrong type. Integers share one range-checked
 * template, and the optional and list readers wrap the plain ones. The last functions only build
 * texts for command argument errors.
 */
#include "core/json/record.hpp"

#include <limits>

namespace norva::json {

namespace {

// Peeks without consuming, so on success the caller must still read the value.
bool expect(Source& s, Kind wanted, std::string_view expected) {
  Kind kind;
  if (!s.peek(kind)) return false;
  if (kind != wanted) return fail_invalid_type(s, expected);
  return true;
}

// An integer member within [min, max]; the texts name the member's type.
template <class T>
bool read_integer(Source& s, T& out, std::string_view type_name) {
  if (!expect(s, Kind::Number, type_name)) return false;
  Number n;
  if (!s.read_number(n)) return false;
  const auto invalid_value = [&] {
    return s.fail("invalid value: " + describe_number(n) + ", expected " + std::string(type_name));
  };
  switch (n.type) {
    case Number::Type::Unsigned:
      // Compared as uint64_t before narrowing. For u16, 65535 passes and 65536 gives "invalid
      // value: integer `65536`, expected u16".
      if (n.u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return invalid_value();
      out = static_cast<T>(n.u);
      return true;
    case Number::Type::Negative:
      // No lower bound is checked, which suits int64_t, the only signed type used here; a narrower
      // one would need a check. Unsigned types refuse every negative number.
      if constexpr (std::numeric_limits<T>::is_signed) {
        out = static_cast<T>(n.i);
        return true;
      } else {
        return invalid_value();
      }
    case Number::Type::Float:
      // An integer kept as digits in big_integer arrives with the Float type. It is reported as an
      // integer out of range, whereas 1.0 is an invalid type even though its value is whole.
      if (!n.big_integer.empty()) {
        return s.fail("invalid value: integer `" + n.big_integer + "`, expected " + std::string(type_name));
      }
      return s.fail("invalid type: " + describe_number(n) + ", expected " + std::string(type_name));
  }
  return false;
}

}  // namespace

bool fail_invalid_type(Source& s, std::string_view expected) {
  std::string found;
  // If the offending value cannot itself be read, that failure stands and no type error is added.
  if (!s.describe_next(found)) return false;
  return s.fail("invalid type: " + found + ", expected " + std::string(expected));
}

bool read_str(Source& s, std::string& out) { return expect(s, Kind::String, "a string") && s.read_string(out); }

bool read_bool(Source& s, bool& out) { return expect(s, Kind::Bool, "a boolean") && s.read_bool(out); }

bool read_u16(Source& s, uint16_t& out) { return read_integer(s, out, "u16"); }
bool read_u32(Source& s, uint32_t& out) { return read_integer(s, out, "u32"); }
bool read_u64(Source& s, uint64_t& out) { return read_integer(s, out, "u64"); }
bool read_i64(Source& s, int64_t& out) { return read_integer(s, out, "i64"); }

bool read_f64(Source& s, double& out) {
  if (!expect(s, Kind::Number, "f64")) return false;
  Number n;
  if (!s.read_number(n)) return false;
  switch (n.type) {
    case Number::Type::Unsigned:
      // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
      out = static_cast<double>(n.u);
      break;
    case Number::Type::Negative:
      out = static_cast<double>(n.i);
      break;
    case Number::Type::Float:
      out = n.f;
      break;
  }
  return true;
}

// Null clears the optional, and other values go to the plain reader, so a wrong type is reported
// as "expected a string" with no mention of null.
bool read_opt_str(Source& s, std::optional<std::string>& out) { return read_optional(s, out, read_str); }
bool read_opt_bool(Source& s, std::optional<bool>& out) { return read_optional(s, out, read_bool); }
bool read_opt_u16(Source& s, std::optional<uint16_t>& out) { return read_optional(s, out, read_u16); }
bool read_opt_u32(Source& s, std::optional<uint32_t>& out) { return read_optional(s, out, read_u32); }
bool read_opt_u64(Source& s, std::optional<uint64_t>& out) { return read_optional(s, out, read_u64); }
bool read_opt_i64(Source& s, std::optional<int64_t>& out) { return read_optional(s, out, read_i64); }

// The list is cleared once the array opens, so a failure on a later element leaves the earlier
// ones in `out`.
bool read_str_list(Source& s, std::vector<std::string>& out) { return read_list(s, out, read_str); }

// The parts go in verbatim, so a backtick inside a key is not escaped.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" expected a value for key ").append(key).append(" but the IPC call used a bytes payload");
  return out;
}

}  // namespace norva::json
