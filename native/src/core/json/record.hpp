// Table-driven record reading over either kind of JSON input.
//
// A record is described by its fields in declaration order; each field has a
// name, a presence and a function that reads its value into the record. The
// same table serves the object form (members by name) and the array form
// (values in declaration order).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/source.hpp"
#include "core/result.hpp"

namespace norva::json {

enum class Presence {
  // Absent member: "missing field `x`". Short array: invalid length.
  Required,
  // Absent member: left absent (the record's default). Short array: invalid
  // length, as for a required field.
  Optional,
  // Absent member or short array: the record's default value is kept.
  Fallback,
};

template <class R>
struct Field {
  std::string_view name;
  Presence presence;
  bool (*read)(Source&, R&);
};

template <class R>
struct RecordSpec {
  std::string_view type_name;    // "struct AccountConfig"
  std::string_view length_name;  // "struct AccountConfig with 23 elements"
  std::span<const Field<R>> fields;
};

// ---- member shapes --------------------------------------------------------

bool read_str(Source& s, std::string& out);
bool read_opt_str(Source& s, std::optional<std::string>& out);
bool read_bool(Source& s, bool& out);
bool read_opt_bool(Source& s, std::optional<bool>& out);
bool read_u16(Source& s, uint16_t& out);
bool read_opt_u16(Source& s, std::optional<uint16_t>& out);
bool read_u32(Source& s, uint32_t& out);
bool read_opt_u32(Source& s, std::optional<uint32_t>& out);
bool read_u64(Source& s, uint64_t& out);
bool read_opt_u64(Source& s, std::optional<uint64_t>& out);
bool read_i64(Source& s, int64_t& out);
bool read_opt_i64(Source& s, std::optional<int64_t>& out);
bool read_f64(Source& s, double& out);  // any number
bool read_str_list(Source& s, std::vector<std::string>& out);

// "invalid type: <found>, expected <expected>", consuming the offending value.
bool fail_invalid_type(Source& s, std::string_view expected);

// A list: a JSON array whose elements are read by `read_element`.
template <class T>
bool read_list(Source& s, std::vector<T>& out, bool (*read_element)(Source&, T&)) {
  Kind kind;
  if (!s.peek(kind)) return false;
  if (kind != Kind::Array) return fail_invalid_type(s, "a sequence");
  if (!s.begin_array()) return false;
  out.clear();
  for (;;) {
    bool more = false;
    if (!s.next_element(more)) return false;
    if (!more) return true;
    T item{};
    if (!read_element(s, item)) return false;
    out.push_back(std::move(item));
  }
}

// An object whose members are each read by `read_member(key, source)`, which
// must consume the member's value.
template <class F>
bool read_map(Source& s, F&& read_member) {
  Kind kind;
  if (!s.peek(kind)) return false;
  if (kind != Kind::Object) return fail_invalid_type(s, "a map");
  if (!s.begin_object()) return false;
  std::string key;
  for (;;) {
    bool more = false;
    if (!s.next_key(more, key)) return false;
    if (!more) return true;
    if (!read_member(key, s)) return false;
  }
}

// Null gives absent; anything else is read by `read_value`.
template <class T>
bool read_optional(Source& s, std::optional<T>& out, bool (*read_value)(Source&, T&)) {
  Kind kind;
  if (!s.peek(kind)) return false;
  if (kind == Kind::Null) {
    out.reset();
    return s.read_null();
  }
  T value{};
  if (!read_value(s, value)) return false;
  out = std::move(value);
  return true;
}

// ---- records ----------------------------------------------------------------

// Reads one record, object or array form. `out` must hold the record's
// defaults on entry: absent optional and fall-back members keep them.
template <class R>
bool read_record(Source& s, const RecordSpec<R>& spec, R& out);

// Reads a whole text as one value by `read` (then only white space may follow).
template <class T>
Result<T> read_text(std::string_view text, bool (*read)(Source&, T&));

// Reads an already parsed value by `read`.
template <class T>
Result<T> read_value(const Value& value, bool (*read)(Source&, T&));

// ---- IPC argument errors ------------------------------------------------------

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_reason(std::string_view command, std::string_view key);

}  // namespace norva::json

#include "core/json/record_impl.hpp"
