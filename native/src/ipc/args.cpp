/*
 * Decodes the payload of a command into typed arguments, guided by a list of ArgSpec.
 * decode_arguments goes through the specs, decode_command_argument finds the value for a key, and
 * decode_value picks the reader for its kind. Records go through a process-wide registry guarded
 * by a mutex, so a record's reader must be registered before a command using it is decoded, or the
 * raw JSON is passed on.
 */
#include "ipc/args.hpp"

#include "core/json/record.hpp"
#include "core/json/source.hpp"

#include <map>
#include <mutex>

namespace norva::ipc {

namespace {

std::mutex& readers_mutex() {
  static std::mutex m;
  return m;
}

// Built on first use, so registration also works from static initializers in other files. Access
// it with readers_mutex held. std::less<> allows lookup by string_view without making a string.
std::map<std::string, RecordReader, std::less<>>& readers() {
  static std::map<std::string, RecordReader, std::less<>> r;
  return r;
}

// One element of a byte list.
bool read_u8(json::Source& s, uint8_t& out) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  if (kind != json::Kind::Number) return json::fail_invalid_type(s, "u8");
  json::Number n;
  if (!s.read_number(n)) return false;
  // A number read as Float is refused whatever its value; it is not rounded.
  if (n.type == json::Number::Type::Float) return s.fail("invalid type: " + json::describe_number(n) + ", expected u8");
  // The sign is tested before n.u is compared, so 255 passes while 256 and -1 are both refused as
  // out of range.
  if (n.type == json::Number::Type::Negative || n.u > 255)
    return s.fail("invalid value: " + json::describe_number(n) + ", expected u8");
  out = static_cast<uint8_t>(n.u);
  return true;
}

bool read_bytes(json::Source& s, std::vector<uint8_t>& out) { return json::read_list(s, out, read_u8); }

// Reads `v` with one of the shared record readers into an argument value.
template <class T>
Result<ArgValue> read_as(const json::Value& v, bool (*read)(json::Source&, T&)) {
  auto r = json::read_value(v, read);
  if (!r) return error(r.error());
  return ArgValue(std::move(*r));
}

Result<ArgValue> decode_value(const ArgSpec& spec, const json::Value& v) {
  switch (spec.kind) {
    case ArgKind::Text:
      return read_as(v, json::read_str);
    case ArgKind::Integer:
      return read_as(v, json::read_i64);
    case ArgKind::Count:
      return read_as(v, json::read_u32);
    case ArgKind::Port:
      return read_as(v, json::read_u16);
    case ArgKind::Number:
      return read_as(v, json::read_f64);
    case ArgKind::Flag:
      return read_as(v, json::read_bool);
    case ArgKind::TextList:
      return read_as(v, json::read_str_list);
    case ArgKind::ByteList:
      return read_as(v, read_bytes);
    case ArgKind::Json:
      return ArgValue(v);
    case ArgKind::Record: {
      // The lock is released before the reader runs, so a reader may itself look up other records.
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
  // Registering a name again replaces its reader.
  readers()[std::string(record)] = std::move(reader);
}

const RecordReader* find_record_reader(std::string_view record) {
  std::lock_guard<std::mutex> hold(readers_mutex());
  auto it = readers().find(record);
  // The pointer is used after the lock is gone. That works because map entries do not move when
  // others are inserted, and nothing here erases one.
  return it == readers().end() ? nullptr : &it->second;
}

// An optional argument that was left out is still stored, as monostate, so null here means the key
// was not among the decoded specs.
const ArgValue* Args::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

Result<ArgValue> decode_command_argument(std::string_view command, const ArgSpec& spec, const Payload& payload) {
  // A raw byte payload has no keys, so even an optional argument fails here.
  if (std::holds_alternative<Bytes>(payload))
    return error(json::invalid_args(spec.key, command, json::bytes_payload_reason(command, spec.key)));
  const json::Value& object = std::get<json::Value>(payload);
  const json::Value* value = nullptr;
  // A payload that is not an object counts as one without the key: optional arguments come out
  // empty, required ones report a missing key.
  if (object.is_object()) {
    auto it = object.find(spec.key);
    if (it != object.end()) value = &*it;
  }
  // Null equals absent just for optional arguments. For a required one it goes on to decode_value,
  // where a Json argument accepts it as a value.
  if (!value || (spec.optional && value->is_null())) {
    if (spec.optional) return ArgValue(std::monostate{});
    return error(json::invalid_args(spec.key, command, json::missing_key_reason(command, spec.key)));
  }
  auto decoded = decode_value(spec, *value);
  if (!decoded) return error(json::invalid_args(spec.key, command, decoded.error()));
  return decoded;
}

Result<Args> decode_arguments(std::string_view command, std::span<const ArgSpec> specs, const Payload& payload) {
  Args args;
  // Stops at the first argument that fails. Keys in the payload that no spec names are ignored,
  // and with no specs the payload is not looked at.
  for (const ArgSpec& spec : specs) {
    auto v = decode_command_argument(command, spec, payload);
    if (!v) return error(v.error());
    args.add(spec.key, std::move(*v));
  }
  return args;
}

}  // namespace norva::ipc
