// Operations that put one member into a JSON object being built.
//
// They serve both writers: on a `json::Value` the members come out in
// ascending byte order of their names (the value builder), on a
// `json::OrderedValue` in the order they were put (the compact writer).
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace norva::records {

template <class J>
concept JsonObject = std::same_as<J, json::Value> || std::same_as<J, json::OrderedValue>;

template <JsonObject J, class V>
void put_entry(J& obj, std::string_view name, V&& value) {
  obj[std::string(name)] = std::forward<V>(value);
}

// An absent value is written as null.
template <JsonObject J, class T>
void put_optional_entry(J& obj, std::string_view name, const std::optional<T>& value) {
  if (value) {
    put_entry(obj, name, *value);
  } else {
    put_entry(obj, name, nullptr);
  }
}

template <JsonObject J>
void put_str_entry(J& obj, std::string_view name, std::string_view value) {
  put_entry(obj, name, std::string(value));
}

template <JsonObject J>
void put_opt_str_entry(J& obj, std::string_view name, const std::optional<std::string>& value) {
  put_optional_entry(obj, name, value);
}

template <JsonObject J>
void put_bool_entry(J& obj, std::string_view name, bool value) {
  put_entry(obj, name, value);
}

template <JsonObject J>
void put_opt_bool_entry(J& obj, std::string_view name, std::optional<bool> value) {
  put_optional_entry(obj, name, value);
}

template <JsonObject J>
void put_u32_entry(J& obj, std::string_view name, uint32_t value) {
  put_entry(obj, name, value);
}

template <JsonObject J>
void put_size_entry(J& obj, uint64_t size) {
  put_entry(obj, "size", size);
}

template <JsonObject J>
void put_opt_port_entry(J& obj, std::string_view name, std::optional<uint16_t> port) {
  put_optional_entry(obj, name, port);
}

template <JsonObject J>
void put_token_expiry_entry(J& obj, std::optional<uint64_t> expires_at) {
  put_optional_entry(obj, "oauth2_token_expires_at", expires_at);
}

template <JsonObject J>
void put_str_list_entry(J& obj, std::string_view name, const std::vector<std::string>& values) {
  J list = J::array();
  for (const auto& v : values) list.push_back(v);
  put_entry(obj, name, std::move(list));
}

// An array holding `to_json(item)` for each item, in list order.
template <JsonObject J, class T, class ToJson>
J list_to_json(const std::vector<T>& items, ToJson to_json) {
  J list = J::array();
  for (const auto& item : items) list.push_back(to_json(item));
  return list;
}

}  // namespace norva::records
