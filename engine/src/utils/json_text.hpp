// Compact JSON text written member by member, in the order the caller gives:
// the engine's records have fixed key orders and some are written by the ten
// thousand, so they are appended straight into one text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace norva::engine {

// Appends `s` as a JSON string: quotes, backslashes and control characters
// escaped, other characters unchanged; bytes that are not UTF-8 become U+FFFD.
void append_json_string(std::string& out, std::string_view s);

class JsonText {
 public:
  explicit JsonText(std::string& out) : out_(out) {}

  JsonText& begin_object();
  JsonText& end_object();
  JsonText& begin_array();
  JsonText& end_array();
  JsonText& key(std::string_view k);

  JsonText& string(std::string_view s);
  JsonText& boolean(bool b);
  JsonText& number(uint64_t n);
  JsonText& number(int64_t n);
  // Not finite: null.
  JsonText& number(double d);
  JsonText& null();
  JsonText& strings(const std::vector<std::string>& list);
  JsonText& value(const json::Value& v);
  // A value already written as JSON text.
  JsonText& raw(std::string_view json);

 private:
  void separate();

  std::string& out_;
  bool first_ = true;
};

}  // namespace norva::engine
