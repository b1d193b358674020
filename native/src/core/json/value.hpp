// JSON values as the native side holds them.
//
// `Value` keeps object members ordered by name (ascending byte order): the
// value builder for command results. `OrderedValue` keeps insertion order: the
// compact writer for stored texts, event payloads and fixed-record results.
// Both are written by `to_text`, which never fails: invalid UTF-8 in a text is
// written as U+FFFD instead of throwing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norva::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

// Compact text: no white space, escapes as the shared records require.
std::string to_text(const Value& v);
std::string to_text(const OrderedValue& v);

// Leaf values used by hand-assembled results.
Value json_str_value(std::string_view s);
Value json_opt_str_value(const std::optional<std::string>& s);

}  // namespace norva::json
