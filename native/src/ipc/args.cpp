#include "ipc/args.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>


namespace norva::ipc {

namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::mutex& readers_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, RecordReader, std::less<>>& readers() {
  static std::map<std::string, RecordReader, std::less<>> r;
  return r;
}

std::string float_text(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  std::string s = buf;
  // Shortest form that reads back the same value.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) {
      s = buf;
      break;
    }
  }
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// The found value as the mismatch reasons name it.
std::string describe(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null:
      return "null";
    case json::Value::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::Value::value_t::number_integer:
      return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::Value::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::Value::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case json::Value::value_t::string:
      return "string " + json::to_text(v);
    case json::Value::value_t::array:
    case json::Value::value_t::binary:
      return "sequence";
    default:
      return "map";
  }
}

Error invalid_type(const json::Value& v, std::string_view expected) {
  return error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

Error invalid_value(const json::Value& v, std::string_view expected) {
  return error("invalid value: " + describe(v) + ", expected " + std::string(expected));
}

// An integer within [lo, hi]; fractions and exponents are not integers.
Result<int64_t> read_integer(const json::Value& v, int64_t lo, uint64_t hi, std::string_view expected) {
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > hi) return invalid_value(v, expected);
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < lo || (i >= 0 && static_cast<uint64_t>(i) > hi)) return invalid_value(v, expected);
    return i;
  }
  return invalid_type(v, expected);
}

Result<ArgValue> decode_value(const ArgSpec& spec, const json::Value& v) {
  switch (spec.kind) {
    case ArgKind::Text:
      if (!v.is_string()) return invalid_type(v, "a string");
      return ArgValue(v.get<std::string>());
    case ArgKind::Integer: {
      auto i = read_integer(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "i64");
      if (!i) return error(i.error());
      return ArgValue(*i);
    }
    case ArgKind::Count: {
      auto i = read_integer(v, 0, std::numeric_limits<uint32_t>::max(), "u32");
      if (!i) return error(i.error());
      return ArgValue(static_cast<uint32_t>(*i));
    }
    case ArgKind::Port: {
      auto i = read_integer(v, 0, std::numeric_limits<uint16_t>::max(), "u16");
      if (!i) return error(i.error());
      return ArgValue(static_cast<uint16_t>(*i));
    }
    case ArgKind::Number:
      if (!v.is_number()) return invalid_type(v, "f64");
      return ArgValue(v.get<double>());
    case ArgKind::Flag:
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      return ArgValue(v.get<bool>());
    case ArgKind::TextList: {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      std::vector<std::string> out;
      out.reserve(v.size());
      for (const auto& e : v) {
        if (!e.is_string()) return invalid_type(e, "a string");
        out.push_back(e.get<std::string>());
      }
      return ArgValue(std::move(out));
    }
    case ArgKind::ByteList: {
      if (!v.is_array()) return invalid_type(v, "a sequence");
      std::vector<uint8_t> out;
      out.reserve(v.size());
      for (const auto& e : v) {
        auto b = read_integer(e, 0, 255, "u8");
        if (!b) return error(b.error());
        out.push_back(static_cast<uint8_t>(*b));
      }
      return ArgValue(std::move(out));
    }
    case ArgKind::Json:
      return ArgValue(v);
    case ArgKind::Record: {
      const RecordReader* reader = find_record_reader(spec.record);
      // A record whose owner is not built yet passes as its JSON value; the
      // command then answers that it is not available.
      if (!reader) return ArgValue(v);
      auto r = (*reader)(v);
      if (!r) return error(r.error());
      return ArgValue(std::move(*r));
    }
  }
  return error("unknown argument kind");
}

}  // namespace

void register_record_reader(std::string_view record, RecordReader reader) {
  std::lock_guard<std::mutex> hold(readers_mutex());
  readers()[std::string(record)] = std::move(reader);
}

const RecordReader* find_record_reader(std::string_view record) {
  std::lock_guard<std::mutex> hold(readers_mutex());
  auto it = readers().find(record);
  return it == readers().end() ? nullptr : &it->second;
}

const ArgValue* Args::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

Result<ArgValue> decode_command_argument(std::string_view command, const ArgSpec& spec, const Payload& payload) {
  if (std::holds_alternative<Bytes>(payload))
    return error(invalid_args(spec.key, command, bytes_payload_reason(command, spec.key)));
  const json::Value& object = std::get<json::Value>(payload);
  const json::Value* value = nullptr;
  if (object.is_object()) {
    auto it = object.find(spec.key);
    if (it != object.end()) value = &*it;
  }
  if (!value || (spec.optional && value->is_null())) {
    if (spec.optional) return ArgValue(std::monostate{});
    return error(invalid_args(spec.key, command, missing_key_reason(command, spec.key)));
  }
  auto decoded = decode_value(spec, *value);
  if (!decoded) return error(invalid_args(spec.key, command, decoded.error()));
  return decoded;
}

Result<Args> decode_arguments(std::string_view command, std::span<const ArgSpec> specs, const Payload& payload) {
  Args args;
  for (const ArgSpec& spec : specs) {
    auto v = decode_command_argument(command, spec, payload);
    if (!v) return error(v.error());
    args.add(spec.key, std::move(*v));
  }
  return args;
}

}  // namespace norva::ipc
