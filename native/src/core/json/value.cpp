#include "core/json/value.hpp"

namespace norva::json {

namespace {
template <class V>
std::string dump(const V& v) {
  // Compact, non-ASCII unchanged, invalid UTF-8 replaced rather than thrown.
  return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
}  // namespace

std::string to_text(const Value& v) { return dump(v); }
std::string to_text(const OrderedValue& v) { return dump(v); }

Value json_str_value(std::string_view s) { return Value(std::string(s)); }

Value json_opt_str_value(const std::optional<std::string>& s) { return s ? Value(*s) : Value(nullptr); }

}  // namespace norva::json
