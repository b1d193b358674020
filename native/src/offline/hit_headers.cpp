/*
 * Fills a hit record with header fields and attachments from a headers JSON text, without building
 * the whole document. The parser reports each event to a scan, whose stack of frames tells which
 * container a value sits in and so whether it is kept, copied or passed over. After the parse the
 * findings move into the hit, with null for what is absent. If the text is unreadable or has no
 * "headers" object, the raw text is handed on as well.
 */
#include "offline/hit_headers.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace norva::offline {

namespace {

// Each pair is the hit's key, then the header name, matched with its exact case. The position is
// also the index into `fields`.
constexpr std::array<std::pair<const char*, std::string_view>, 5> kHeaderFields = {
    {{"subject", "Subject"}, {"fromH", "From"}, {"toH", "To"}, {"ccH", "Cc"}, {"dateH", "Date"}}};

// Deeper texts are refused as the stored-JSON reader refuses them.
constexpr size_t kMaxDepth = 128;

// Follows the parser's events, keeping the string header fields of the
// top-level "headers" object and a copy of the top-level "attachments" value.
// Duplicate keys: the last one counts, as when the whole document is built.
class HeaderScan {
 public:
  using Value = json::Value;
  std::array<std::optional<std::string>, kHeaderFields.size()> fields;
  bool top_is_object = false;
  bool headers_is_object = false;
  // No value means the key was not seen; a JSON null is a value and is passed on as text.
  std::optional<Value> attachments;

  bool null() { return scalar(Value(nullptr), nullptr); }
  bool boolean(bool v) { return scalar(Value(v), nullptr); }
  bool number_integer(Value::number_integer_t v) { return scalar(Value(v), nullptr); }
  bool number_unsigned(Value::number_unsigned_t v) { return scalar(Value(v), nullptr); }
  bool number_float(Value::number_float_t v, const std::string&) { return scalar(Value(v), nullptr); }
  // Passes a pointer with an empty value, so the string is copied only where it is kept.
  bool string(std::string& v) { return scalar(Value(), &v); }
  bool binary(Value::binary_t&) { return false; }
  bool start_object(size_t) { return open(true); }
  bool start_array(size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // A key comes only inside an object, whose frame is already pushed, so back() has an element.
  bool key(std::string& k) {
    Frame& frame = frames_.back();
    switch (frame.role) {
      case Role::Top:
        top_key_ = k == "headers" ? TopKey::Headers : k == "attachments" ? TopKey::Attachments : TopKey::Other;
        if (top_key_ == TopKey::Headers) {
          // A second "headers" starts afresh: if the first holds only "Subject" and the second
          // only "From", the subject ends up null.
          fields = {};
          headers_is_object = false;
        }
        break;
      case Role::Headers:
        // Cleared first, so the value of an unlisted header is not stored under the field before
        // it.
        frame.field = -1;
        for (size_t i = 0; i < kHeaderFields.size(); ++i) {
          if (k == kHeaderFields[i].second) frame.field = static_cast<int>(i);
        }
        break;
      case Role::Copy:
        frame.key = k;
        break;
      case Role::Skip:
        break;
    }
    return true;
  }
  template <class Exception>
  bool parse_error(size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  // Whatever is nested in a Skip container is skipped too, since Skip is the role `place` starts
  // from.
  enum class Role { Top, Headers, Copy, Skip };
  enum class TopKey { Headers, Attachments, Other };
  struct Frame {
    Role role;
    int field = -1;         // Headers: the field the current key names
    // Stays valid while the frame is open: the parent container gets its next item only after this
    // one is closed, so nothing moves the child in between.
    Value* copy = nullptr;  // Copy: the container being copied
    std::string key;        // Copy: its current key
  };

  // Where a value goes, by the container it is in; `opened` says whether it
  // is a container, which is then pushed with its role.
  bool place(Value value, const std::string* text, bool opened, bool object) {
    Role role = Role::Skip;
    Value* copy = nullptr;
    if (frames_.empty()) {
      top_is_object = opened && object;
      role = top_is_object ? Role::Top : Role::Skip;
    } else {
      Frame& parent = frames_.back();
      switch (parent.role) {
        case Role::Top:
          if (top_key_ == TopKey::Headers) {
            headers_is_object = opened && object;
            role = headers_is_object ? Role::Headers : Role::Skip;
          } else if (top_key_ == TopKey::Attachments) {
            attachments = text ? Value(*text) : std::move(value);
            copy = &*attachments;
            role = Role::Copy;
          }
          break;
        case Role::Headers:
          if (parent.field >= 0) {
            // A value that is not a string clears the field, so "Subject" given as "a" and then as
            // 5 ends up null.
            fields[static_cast<size_t>(parent.field)] = text ? std::optional<std::string>(*text) : std::nullopt;
          }
          break;
        case Role::Copy: {
          Value item = text ? Value(*text) : std::move(value);
          if (parent.copy->is_object()) {
            Value& slot = (*parent.copy)[parent.key];
            slot = std::move(item);
            copy = &slot;
          } else {
            parent.copy->push_back(std::move(item));
            copy = &parent.copy->back();
          }
          role = Role::Copy;
          break;
        }
        case Role::Skip:
          break;
      }
    }
    // Only containers get a frame; for a scalar, the role and copy chosen above go unused.
    if (opened) frames_.push_back(Frame{role, -1, copy, {}});
    return true;
  }
  bool scalar(Value value, const std::string* text) { return place(std::move(value), text, false, false); }
  bool open(bool object) {
    // With 128 containers open the next one is refused, and returning false makes the whole parse
    // fail.
    if (frames_.size() >= kMaxDepth) return false;
    return place(object ? Value::object() : Value::array(), nullptr, true, object);
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
  // Set by a key of the outermost object and read by the value after it; keys of nested objects
  // leave it alone.
  TopKey top_key_ = TopKey::Other;
};

}  // namespace

void add_hit_header_fields(json::OrderedValue& hit, const std::optional<std::string>& headers_json) {
  HeaderScan scan;
  // A parse that fails halfway may already have filled some fields, so the scan's findings count
  // only when this is true.
  const bool read =
      headers_json && json::Value::sax_parse(headers_json->begin(), headers_json->end(), &scan) && scan.top_is_object;
  for (size_t i = 0; i < kHeaderFields.size(); ++i) {
    if (read && scan.headers_is_object && scan.fields[i]) {
      hit[kHeaderFields[i].first] = std::move(*scan.fields[i]);
    } else {
      hit[kHeaderFields[i].first] = nullptr;
    }
  }
  if (read && scan.attachments) {
    hit["attachmentsJson"] = json::to_text(*scan.attachments);
  } else {
    hit["attachmentsJson"] = nullptr;
  }
  // The fallback for other shapes: the text "[]" gives null fields and "[]" here. Without any text
  // this is null as well.
  if (headers_json && !(read && scan.headers_is_object)) {
    hit["headersJson"] = *headers_json;
  } else {
    hit["headersJson"] = nullptr;
  }
}

}  // namespace norva::offline
