// The frame every server response processor shares: the reply read once as
// JSON, lookups that never abort on a value of an unexpected type, and the
// answer written as compact JSON with its keys in ascending byte order.
//
// An element is any JSON value; one that is not an object reads as an
// element without keys, so every lookup falls back to its default.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace norva::engine::processors {

using json::Value;
using Keys = std::initializer_list<std::string_view>;

// The value under `key`, or none when the element is not an object or lacks it.
const Value* member(const Value& element, std::string_view key);

// The reading rules.
std::string text(const Value& element, std::string_view key);
Value opt(const Value& element, std::string_view key);
std::string first(const Value& element, Keys keys);
int64_t int_of(const Value& element, std::string_view key);
int64_t firstint(const Value& element, Keys keys);
Value dec(const Value& element, std::string_view key);
bool flag(const Value& element, std::string_view key);
std::string tag(const Value& element);
// Whether the element's `_tagName` is a text equal to `tag_name`.
bool has_tag(const Value& element, std::string_view tag_name);
bool has(const Value& element, std::string_view key);

// The value of the first of the keys that is a JSON string (the empty one
// included), and of the first that exists at all; none when no key does.
const Value* first_text(const Value& element, Keys keys);
const Value* first_present(const Value& element, Keys keys);

// The integer a value reads as (a JSON integer in the signed 64-bit range, or a
// text that is wholly one), none otherwise.
std::optional<int64_t> integer_value(const Value& value);

// The element's `_children`, an empty list when it has none.
const Value& children(const Value& element);
// The first child with exactly this tag.
const Value* child(const Value& element, std::string_view tag_name);

// Element choice over the top level of a reply list.
const Value* find(const Value& list, std::string_view tag_name);
const Value* first_having(const Value& list, std::string_view key);
const Value* first_element(const Value& list);
// The first of the candidates that exists, else the element without keys.
const Value& chosen(std::initializer_list<const Value*> candidates);

// An element without keys.
const Value& no_element();

// The argument read as a list (anything else reads as the empty list) or as
// one element (anything else reads as an element without keys).
Value read_list(std::string_view data_json);
Value read_element(std::string_view data_json);

// A record as compact JSON.
std::string write(const Value& record);

}  // namespace norva::engine::processors
