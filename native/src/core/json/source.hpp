// Pull readers over the two kinds of JSON input that records are read from.
//
// TextSource reads JSON text strictly (a database column, an HTTP answer):
// members come in text order, a field given twice is refused, nesting stops at
// 127 levels, and every error text ends with " at line L column C".
// ValueSource walks an already parsed IPC argument: members come in ascending
// byte order of their names, names are unique, and errors carry no position.
//
// Nothing here throws. A failed operation returns false and leaves its text in
// error(); callers stop at the first failure.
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
  // Text input only: the digits of an integer too large for 64 bits, which is
  // held as a float but refused by integer members as out of range.
  std::string big_integer;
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

  // Objects: begin_object(), then next_key() until has_key is false, reading
  // or skipping exactly one value after each key.
  virtual bool begin_object() = 0;
  virtual bool next_key(bool& has_key, std::string& key) = 0;

  // Arrays: begin_array(), then next_element() until has_element is false.
  virtual bool begin_array() = 0;
  virtual bool next_element(bool& has_element) = 0;
  // Closes an array read as a record: every field has been read, so the array
  // must end here. Text: "trailing characters" (or "trailing comma"); parsed
  // value: "invalid length N, expected fewer elements in array".
  virtual bool end_fixed_array() = 0;

  // Consumes one value (text: checking it is well formed, counting nesting).
  virtual bool skip_value() = 0;

  // Describes the next value for an invalid-type or invalid-value text
  // ("null", "boolean `true`", "integer `5`", "floating point `1.5`",
  // "string \"x\"", "sequence", "map"), consuming it when it is a scalar.
  bool describe_next(std::string& out);

  // Text input refuses a field given twice; a parsed value never has one.
  virtual bool detects_duplicates() const = 0;

  // Records an error and returns false; text input appends its position.
  virtual bool fail(std::string message) = 0;

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}

  bool peek(Kind& kind) override;
  bool read_null() override;
  bool read_bool(bool& out) override;
  bool read_number(Number& out) override;
  bool read_string(std::string& out) override;
  bool begin_object() override;
  bool next_key(bool& has_key, std::string& key) override;
  bool begin_array() override;
  bool next_element(bool& has_element) override;
  bool end_fixed_array() override;
  bool skip_value() override;
  bool detects_duplicates() const override { return true; }
  bool fail(std::string message) override;

  // After the top-level value: only white space may follow.
  bool finish();

 private:
  struct Frame {
    bool first = true;
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char cur() const { return text_[pos_]; }
  void skip_ws();
  // A value is due: consumes the colon after an object key if still pending.
  bool value_due();
  bool fail_peek(std::string message);  // position includes the next byte
  bool read_ident(std::string_view rest);
  bool read_hex4(uint32_t& out);
  bool enter();  // nesting limit
  void leave();

  std::string_view text_;
  size_t pos_ = 0;
  int remaining_depth_ = 128;
  bool colon_pending_ = false;
  std::vector<Frame> frames_;
};

class ValueSource final : public Source {
 public:
  explicit ValueSource(const Value& root) : next_(&root) {}

  bool peek(Kind& kind) override;
  bool read_null() override;
  bool read_bool(bool& out) override;
  bool read_number(Number& out) override;
  bool read_string(std::string& out) override;
  bool begin_object() override;
  bool next_key(bool& has_key, std::string& key) override;
  bool begin_array() override;
  bool next_element(bool& has_element) override;
  bool end_fixed_array() override;
  bool skip_value() override;
  bool detects_duplicates() const override { return false; }
  bool fail(std::string message) override;

 private:
  struct Frame {
    const Value* container;
    Value::const_iterator it;
  };
  const Value* take();

  const Value* next_;  // the value the next read consumes
  std::vector<Frame> frames_;
};

// Reads any value as it stands; a name given twice keeps its last value.
bool read_any_value(Source& s, Value& out);

// Parses JSON text into a value with the same syntax rules and error texts as
// TextSource. A name given twice keeps its last value, as IPC arguments do.
Result<Value> parse_value(std::string_view text);

// The description texts, shared by both sources.
std::string describe_number(const Number& n);
std::string describe_string(std::string_view s);

}  // namespace norva::json
