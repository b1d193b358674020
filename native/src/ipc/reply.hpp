// A command's answer: JSON text on success, the plain error text otherwise.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::ipc {

class Reply {
 public:
  // Members ordered by name (the value builder).
  Reply(const json::Value& v) : ok_(true), text_(json::to_text(v)) {}
  Reply(Error e) : ok_(false), text_(std::move(e.text)) {}
  // Success without a value answers null.
  Reply(const Status& s) : ok_(s.ok()), text_(s.ok() ? "null" : s.error()) {}
  template <class T>
  Reply(const Result<T>& r) : Reply(r.ok() ? Reply(json::Value(r.value())) : Reply(error(r.error()))) {}

  static Reply null() { return Reply(json::Value(nullptr)); }
  // Fixed records and payloads written in declaration order.
  static Reply ordered(const json::OrderedValue& v) { return Reply(true, json::to_text(v)); }

  bool ok() const { return ok_; }
  // The JSON text of the result, or the error text.
  const std::string& text() const { return text_; }

 private:
  Reply(bool ok, std::string text) : ok_(ok), text_(std::move(text)) {}
  bool ok_;
  std::string text_;
};

// A command's typed result as its answer: JSON records in their declared
// order, an absent text as null, other values through the value builder.
inline Reply to_reply(const Status& s) { return Reply(s); }
inline Reply to_reply(const Result<json::OrderedValue>& r) { return r ? Reply::ordered(*r) : Reply(error(r.error())); }
inline Reply to_reply(const Result<std::optional<std::string>>& r) {
  if (!r) return Reply(error(r.error()));
  return *r ? Reply(json::Value(**r)) : Reply::null();
}
template <class T>
Reply to_reply(const Result<T>& r) {
  return Reply(r);
}

}  // namespace norva::ipc
