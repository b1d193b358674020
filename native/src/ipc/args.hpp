// Keyed IPC arguments: the kinds a command declares and their decoding from
// the call's payload.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::ipc {

enum class ArgKind { Text, Integer, Count, Port, Number, Flag, TextList, ByteList, Json, Record };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  bool optional = false;
  // For ArgKind::Record: the record's name ("SendRequest", ...).
  std::string_view record = {};
};

// A record argument is read by the reader its owning module registers; the
// decoded record is carried type-erased until the command takes it out.
using RecordReader = std::function<Result<std::any>(const json::Value&)>;
void register_record_reader(std::string_view record, RecordReader reader);
const RecordReader* find_record_reader(std::string_view record);

// The call's payload: a JSON value (normally an object) or raw bytes.
struct Bytes {
  std::vector<uint8_t> data;
};
using Payload = std::variant<json::Value, Bytes>;

using ArgValue = std::variant<std::monostate, std::string, int64_t, uint32_t, uint16_t, double, bool,
                              std::vector<std::string>, std::vector<uint8_t>, json::Value, std::any>;

// Decoded arguments of one call, looked up by key. Accessors of a required
// kind may only be used for keys the command declares with that kind.
class Args {
 public:
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  int64_t integer(std::string_view key) const { return get<int64_t>(key); }
  uint32_t count(std::string_view key) const { return get<uint32_t>(key); }
  uint16_t port(std::string_view key) const { return get<uint16_t>(key); }
  double number(std::string_view key) const { return get<double>(key); }
  bool flag(std::string_view key) const { return get<bool>(key); }
  const std::vector<std::string>& text_list(std::string_view key) const { return get<std::vector<std::string>>(key); }
  const std::vector<uint8_t>& byte_list(std::string_view key) const { return get<std::vector<uint8_t>>(key); }
  const json::Value& json(std::string_view key) const { return get<json::Value>(key); }
  template <class R>
  const R& record(std::string_view key) const {
    return *std::any_cast<R>(&get<std::any>(key));
  }

  // Optional kinds: absent (missing key or null) gives nullopt.
  template <class T>
  std::optional<T> opt(std::string_view key) const {
    const ArgValue* v = find(key);
    if (!v || std::holds_alternative<std::monostate>(*v)) return std::nullopt;
    return std::get<T>(*v);
  }

  void add(std::string_view key, ArgValue value) { values_.emplace_back(std::string(key), std::move(value)); }

 private:
  const ArgValue* find(std::string_view key) const;
  template <class T>
  const T& get(std::string_view key) const {
    return std::get<T>(*find(key));
  }

  std::vector<std::pair<std::string, ArgValue>> values_;
};

// Decodes the declared arguments in order; the first failure answers the
// wrapped "invalid args `K` for command `C`: reason" text.
Result<Args> decode_arguments(std::string_view command, std::span<const ArgSpec> specs, const Payload& payload);

// Decodes one keyed argument (the wrapped text on failure).
Result<ArgValue> decode_command_argument(std::string_view command, const ArgSpec& spec, const Payload& payload);

}  // namespace norva::ipc
