// Template definitions for record.hpp.
#pragma once

#include <cstdint>
#include <string>

namespace norva::json {

// Fills a record from either JSON form, driven by the field table in its spec: an object is
// matched by name, with unknown members skipped, and an array is matched by position in table
// order. Reading stops at the first failure, whose text stays in the source. read_text and
// read_value run such a reader over a text or an already parsed value and turn that text into an
// error Result.
template <class R>
bool read_record(Source& s, const RecordSpec<R>& spec, R& out) {
  Kind kind;
  if (!s.peek(kind)) return false;
  const auto& fields = spec.fields;
  if (kind == Kind::Object) {
    if (!s.begin_object()) return false;
    uint64_t seen = 0;  // records have far fewer than 64 fields
    std::string key;
    for (;;) {
      bool has_key = false;
      if (!s.next_key(has_key, key)) return false;
      if (!has_key) break;
      size_t index = 0;
      while (index < fields.size() && fields[index].name != key) ++index;
      if (index == fields.size()) {
        if (!s.skip_value()) return false;
        continue;
      }
      const uint64_t bit = uint64_t{1} << index;
      if ((seen & bit) != 0 && s.detects_duplicates()) {
        return s.fail("duplicate field `" + std::string(fields[index].name) + "`");
      }
      seen |= bit;
      if (!fields[index].read(s, out)) return false;
    }
    // Absence is known only once the object has closed. Just Required fields are reported here,
    // while the array branch refuses a missing field unless it is Fallback.
    for (size_t i = 0; i < fields.size(); ++i) {
      if ((seen & (uint64_t{1} << i)) == 0 && fields[i].presence == Presence::Required) {
        return s.fail("missing field `" + std::string(fields[i].name) + "`");
      }
    }
    return true;
  }
  if (kind == Kind::Array) {
    if (!s.begin_array()) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
      bool more = false;
      if (!s.next_element(more)) return false;
      if (!more) {
        // The array has ended: fall-back fields keep their defaults; the
        // first other field is reported by its position.
        for (size_t j = i; j < fields.size(); ++j) {
          if (fields[j].presence != Presence::Fallback) {
            return s.fail("invalid length " + std::to_string(j) + ", expected " + std::string(spec.length_name));
          }
        }
        return true;
      }
      if (!fields[i].read(s, out)) return false;
    }
    return s.end_fixed_array();
  }
  return fail_invalid_type(s, spec.type_name);
}

template <class T>
Result<T> read_text(std::string_view text, bool (*read)(Source&, T&)) {
  TextSource s(text);
  T out{};
  // finish() runs only after a successful read, so the first error is the one reported; read_value
  // has no text left over to check.
  if (!read(s, out) || !s.finish()) return error(s.error());
  return out;
}

template <class T>
Result<T> read_value(const Value& value, bool (*read)(Source&, T&)) {
  ValueSource s(value);
  T out{};
  if (!read(s, out)) return error(s.error());
  return out;
}

}  // namespace norva::json
