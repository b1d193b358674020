/*
 * Parses a reply once and answers typed lookups on it, giving a default where a value is missing
 * or of the wrong type. The processors read the argument with read_list or read_element, pick an
 * element by tag, key or position, let chosen turn the candidates into one reference, and then
 * read its fields. The lookups by key rest on member, which is where non-objects are caught.
 * Pointers and references returned here lead into the caller's value, so it must outlive them and
 * stay unchanged meanwhile.
 */
#include "groupware/processors/frame.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/json/source.hpp"
#include "utils/text.hpp"

namespace norva::engine::processors {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only the first argument is folded, so the second must already be in lower case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == b;
}

// Whether `s` is wholly a decimal floating-point number: an optional sign, then
// "inf", "infinity" or "nan" in any case, or digits with an optional point
// (at least one digit) and an optional exponent. No white space, no hex.
bool is_float_text(std::string_view s) {
  // At most one sign is removed: "-.5e3" goes on as ".5e3" and is accepted, while "--5" fails at
  // the digit count.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (equals_ignoring_ascii_case(s, "inf") || equals_ignoring_ascii_case(s, "infinity") ||
      equals_ignoring_ascii_case(s, "nan")) {
    return true;
  }
  size_t i = 0;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass but "." and the
  // empty text do not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t exponent_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    // An exponent needs a digit of its own, which rejects "1e" and "1e+".
    if (i == exponent_start) return false;
  }
  // Anything left over fails the text: "0x10" stops at the x, and "1.5 " stops at the space.
  return i == s.size();
}

}  // namespace

// The static object lives as long as the program, so chosen can return a reference to it without
// any owner.
const Value& no_element() {
  static const Value empty = Value::object();
  return empty;
}

// A key whose value is JSON null still counts as present and gives a pointer; only a missing key
// or a non-object gives nullptr.
const Value* member(const Value& element, std::string_view key) {
  if (!element.is_object()) return nullptr;
  const auto it = element.find(key);
  return it == element.end() ? nullptr : &*it;
}

std::string text(const Value& element, std::string_view key) {
  const Value* v = member(element, key);
  return v && v->is_string() ? v->get_ref<const std::string&>() : std::string();
}

Value opt(const Value& element, std::string_view key) {
  const Value* v = member(element, key);
  return v && v->is_string() ? *v : Value(nullptr);
}

// Empty strings are skipped, which sets it apart from first_text: with name "" and fileName "a",
// first returns "a" while first_text stops at the empty name.
std::string first(const Value& element, Keys keys) {
  for (const auto key : keys) {
    const Value* v = member(element, key);
    if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get_ref<const std::string&>();
  }
  return {};
}

const Value* first_text(const Value& element, Keys keys) {
  for (const auto key : keys) {
    const Value* v = member(element, key);
    if (v && v->is_string()) return v;
  }
  return nullptr;
}

const Value* first_present(const Value& element, Keys keys) {
  for (const auto key : keys) {
    if (const Value* v = member(element, key)) return v;
  }
  return nullptr;
}

std::optional<int64_t> integer_value(const Value& value) {
  // Unsigned values are handled first because they also count as integers in the next test. One
  // above the signed range, such as 9223372036854775808, gives none here instead of wrapping to a
  // negative number.
  if (value.is_number_unsigned()) {
    const auto n = value.get<uint64_t>();
    if (n > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_string()) return parse_i64(value.get_ref<const std::string&>());
  return std::nullopt;
}

int64_t int_of(const Value& element, std::string_view key) {
  const Value* v = member(element, key);
  return v ? integer_value(*v).value_or(0) : 0;
}

// A value that does not read as an integer does not end the search; the next key is tried, and 0
// is returned only when all fail. A stored 0 is a valid result and does end it.
int64_t firstint(const Value& element, Keys keys) {
  for (const auto key : keys) {
    const Value* v = member(element, key);
    if (!v) continue;
    if (const auto n = integer_value(*v)) return *n;
  }
  return 0;
}

Value dec(const Value& element, std::string_view key) {
  const Value* v = member(element, key);
  double d = 0;
  if (v && v->is_number()) {
    d = v->get<double>();
  } else if (v && v->is_string() && is_float_text(v->get_ref<const std::string&>())) {
    // The text is checked above, so strtod reads all of it.
    d = std::strtod(v->get_ref<const std::string&>().c_str(), nullptr);
  }
  // JSON has no infinity or NaN. The text "inf" or an overflowing "1e999" passes the format check
  // and ends up here as null, whereas a missing or malformed value has stayed 0.
  if (!std::isfinite(d)) return nullptr;
  return d;
}

bool flag(const Value& element, std::string_view key) {
  const Value* v = member(element, key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (!v->is_string()) return false;
  const auto& s = v->get_ref<const std::string&>();
  // The spellings are exact: "True", "1" and the number 1 all read as false.
  return s == "yes" || s == "YES" || s == "true";
}

std::string tag(const Value& element) { return text(element, "_tagName"); }

bool has(const Value& element, std::string_view key) { return member(element, key) != nullptr; }

// Returning a shared empty list lets callers loop over the result without a check, even when
// _children is missing or is no array.
const Value& children(const Value& element) {
  static const Value none = Value::array();
  const Value* v = member(element, "_children");
  return v && v->is_array() ? *v : none;
}

bool has_tag(const Value& element, std::string_view tag_name) {
  const Value* v = member(element, "_tagName");
  return v && v->is_string() && v->get_ref<const std::string&>() == tag_name;
}

// Looks at direct children only, and the first match wins; has_tag compares in place, so no tag is
// copied.
const Value* child(const Value& element, std::string_view tag_name) {
  for (const auto& c : children(element)) {
    if (has_tag(c, tag_name)) return &c;
  }
  return nullptr;
}

const Value* find(const Value& list, std::string_view tag_name) {
  for (const auto& e : list) {
    if (has_tag(e, tag_name)) return &e;
  }
  return nullptr;
}

const Value* first_having(const Value& list, std::string_view key) {
  for (const auto& e : list) {
    if (has(e, key)) return &e;
  }
  return nullptr;
}

const Value* first_element(const Value& list) { return list.empty() ? nullptr : &list.front(); }

// The candidates are all looked up before the call, so null entries are expected and the order
// alone sets the priority.
const Value& chosen(std::initializer_list<const Value*> candidates) {
  for (const Value* c : candidates) {
    if (c) return *c;
  }
  return no_element();
}

// Text that does not parse and JSON of another kind both become an empty list, so a processor
// cannot tell a broken reply from an empty one.
Value read_list(std::string_view data_json) {
  auto v = json::parse_value(data_json);
  return v && v->is_array() ? std::move(*v) : Value::array();
}

Value read_element(std::string_view data_json) {
  auto v = json::parse_value(data_json);
  return v && v->is_object() ? std::move(*v) : Value::object();
}

std::string write(const Value& record) { return json::to_text(record); }

}  // namespace norva::engine::processors
