/*
 * Walks a parsed value by pointer: next_ is the value due, and frames_ holds an iterator for each
 * open container. next_key and next_element point next_ at a member and advance the iterator; a
 * read, skip or begin then takes it. The tree is not copied, so the root must outlive the source.
 * The read methods do not test the type themselves, so callers peek first.
 */
#include "core/json/source.hpp"

namespace norva::json {

bool ValueSource::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

// Clearing next_ makes a peek without a new member or element fail with "no value to read" instead
// of seeing the old value again.
const Value* ValueSource::take() {
  const Value* v = next_;
  next_ = nullptr;
  return v;
}

bool ValueSource::peek(Kind& kind) {
  if (next_ == nullptr) return fail("no value to read");
  switch (next_->type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      kind = Kind::Null;
      break;
    case Value::value_t::boolean:
      kind = Kind::Bool;
      break;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      kind = Kind::Number;
      break;
    case Value::value_t::string:
      kind = Kind::String;
      break;
    case Value::value_t::array:
    case Value::value_t::binary:
      kind = Kind::Array;
      break;
    case Value::value_t::object:
      kind = Kind::Object;
      break;
  }
  return true;
}

bool ValueSource::read_null() {
  take();
  return true;
}

bool ValueSource::read_bool(bool& out) {
  out = take()->get<bool>();
  return true;
}

bool ValueSource::read_number(Number& out) {
  const Value* v = take();
  // is_number_integer is also true for unsigned values, so this test comes first. A signed 5 is
  // handed on as Unsigned too, which leaves Negative for values below zero.
  if (v->is_number_unsigned()) {
    out.type = Number::Type::Unsigned;
    out.u = v->get<uint64_t>();
  } else if (v->is_number_integer()) {
    const int64_t i = v->get<int64_t>();
    if (i >= 0) {
      out.type = Number::Type::Unsigned;
      out.u = static_cast<uint64_t>(i);
    } else {
      out.type = Number::Type::Negative;
      out.i = i;
    }
  } else {
    out.type = Number::Type::Float;
    out.f = v->get<double>();
  }
  return true;
}

bool ValueSource::read_string(std::string& out) {
  out = take()->get_ref<const std::string&>();
  return true;
}

bool ValueSource::begin_object() {
  const Value* v = take();
  frames_.push_back(Frame{v, v->cbegin()});
  return true;
}

bool ValueSource::next_key(bool& has_key, std::string& key) {
  Frame& f = frames_.back();
  if (f.it == f.container->cend()) {
    frames_.pop_back();
    has_key = false;
    return true;
  }
  key = f.it.key();
  next_ = &f.it.value();
  ++f.it;
  has_key = true;
  return true;
}

bool ValueSource::begin_array() { return begin_object(); }

bool ValueSource::next_element(bool& has_element) {
  Frame& f = frames_.back();
  if (f.it == f.container->cend()) {
    frames_.pop_back();
    has_element = false;
    return true;
  }
  next_ = &*f.it;
  ++f.it;
  has_element = true;
  return true;
}

bool ValueSource::end_fixed_array() {
  Frame& f = frames_.back();
  // The error gives the full size, not the surplus: five elements for a three-field record report
  // "invalid length 5".
  if (f.it != f.container->cend()) {
    return fail("invalid length " + std::to_string(f.container->size()) + ", expected fewer elements in array");
  }
  frames_.pop_back();
  return true;
}

bool ValueSource::skip_value() {
  take();
  return true;
}

}  // namespace norva::json
