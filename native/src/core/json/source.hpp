// Pull readers over the two kinds of JSON input that records are read from.
//
// TextSource reads JSON text strictly (a database column, an HTTP answer):
// members come in text order, a field given twice is refused, nesting stops at
// 127 levels, and every error text ends with " at line L column C".
// ValueSource walks an already parsed IPC argument: members come in ascending
// byte order of their names, names are unique, and errors carry no position.
//
// Nothing here throws. A failed operation returns false and leaves its text in
// error(); after the first failure every operation fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

// A JSON number as read: a non-negative integer, a negative integer, or one
// written with a fraction or an exponent (or too large for 64 bits).
struct Number {
  enum class Type { Unsigned, Negative, Float } type = Type::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

class Source {
 public:
  virtual ~Source() = default;

  // Kind of the next value, without consuming it.
  virtual bool peek(Kind& kind) = 0;

  virtual bool read_null() = 0;
  virtual bool read_bool(bool& out) = 0;
  virtual bool read_number(Number& out) = 0;
  virtual bool read_string(std::string& out) = 0;

  // Objects: begin_object(), then next_key() until it yields false, reading or
  // skipping one value after each key.
  virtual bool begin_object() = 0;
  virtual bool next_key(bool& has_key, std::string& key) = 0;

  // Arrays: begin_array(), then next_element() until it yields false.
  virtual bool begin_array() = 0;
  virtual bool next_element(bool& has_element) = 0;
  // The array form of a record has more elements than the record has fields.
  // Text: "trailing characters"; IPC value: "invalid length N, expected fewer
  // elements in array".
  virtual bool fail_array_too_long() = 0;

  // Consumes one value, checking it is well formed (text) and counting its
  // nesting.
  virtual bool skip_value() = 0;

  // Describes the next value for an invalid-type or invalid-value text
  // ("null", "boolean `true`", "integer `5`", "floating point `1.5`",
  // "string \"x\"", "sequence", "map"), consuming it when it is a scalar.
  virtual bool describe_next(std::string& out) = 0;

  // Text input refuses a field given twice; a parsed value never has one.
  virtual bool detects_duplicates() const = 0;

  // Records an error; text input appends its position.
  virtual bool fail(std::string message) = 0;

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text);

  bool peek(Kind& kind) override;
  bool read_null() override;
  bool read_bool(bool& out) override;
  bool read_number(Number& out) override;
  bool read_string(std::string& out) override;
  bool begin_object() override;
  bool next_key(bool& has_key, std::string& key) override;
  bool begin_array() override;
  bool next_element(bool& has_element) override;
  bool fail_array_too_long() override;
  bool skip_value() override;
  bool describe_next(std::string& out) override;
  bool detects_duplicates() const override { return true; }
  bool fail(std::string message) override;

  // After the top-level value: only white space may follow.
  bool finish();

 private:
  std::string_view text_;
  size_t pos_ = 0;
  // Open arrays and objects, innermost last: true for an object.
  std::vector<bool> open_;
  // Whether the current container has yielded its first member or element.
  std::vector<bool> started_;
  // Parsing state helpers live in the implementation.
  friend struct TextSourceAccess;
};

class ValueSource final : public Source {
 public:
  explicit ValueSource(const Value& root);

  bool peek(Kind& kind) override;
  bool read_null() override;
  bool read_bool(bool& out) override;
  bool read_number(Number& out) override;
  bool read_string(std::string& out) override;
  bool begin_object() override;
  bool next_key(bool& has_key, std::string& key) override;
  bool begin_array() override;
  bool next_element(bool& has_element) override;
  bool fail_array_too_long() override;
  bool skip_value() override;
  bool describe_next(std::string& out) override;
  bool detects_duplicates() const override { return false; }
  bool fail(std::string message) override;

 private:
  struct Frame {
    const Value* container;
    Value::const_iterator it;
    bool is_object;
  };
  const Value* next_ = nullptr;  // the value the next read consumes
  std::vector<Frame> frames_;
};

// Parses JSON text into a value with the same syntax rules and error texts as
// TextSource (a name given twice keeps its last value, as IPC arguments do).
Result<Value> parse_value(std::string_view text);

}  // namespace norva::json
