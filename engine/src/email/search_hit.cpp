/*
 * Turns a loosely shaped search hit into a record with fixed keys. `first_present` tries the
 * spellings of a key in order of preference, and the typed readers built on it let callers put a
 * default where a value is missing or of another type. Both entry points parse the hit, gather its
 * attachments with `search_attachments` and write them with `write_attachments`, so the list has
 * the same form in either answer.
 */
#include "email/search_hit.hpp"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/json/source.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"

namespace norva::engine {

namespace {

using json::Value;

// The two optional members are left out of the written object when unset; the others are written
// for each attachment.
struct SearchAttachment {
  std::string partId;
  std::string filename;
  uint64_t size = 0;
  std::optional<std::string> contentType;
  std::optional<std::string> contentSnippet;
};

// The value of the first of `keys` that the object has, whatever its value.
const Value* first_present(const Value& hit, std::initializer_list<const char*> keys) {
  // An array or a plain value has no keys, so callers fall back to their defaults.
  if (!hit.is_object()) return nullptr;
  for (const char* key : keys) {
    if (const auto it = hit.find(key); it != hit.end()) return &*it;
  }
  return nullptr;
}

// The first key present decides, even if its value is not a string: {"From": null, "from": "x"}
// gives nothing, as the second spelling is not tried.
std::optional<std::string> first_text(const Value& hit, std::initializer_list<const char*> keys) {
  const Value* v = first_present(hit, keys);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A text of digits (one "+" allowed) or a non-negative integer; else 0.
uint64_t size_of(const Value& hit, std::initializer_list<const char*> keys) {
  const Value* v = first_present(hit, keys);
  if (!v) return 0;
  if (v->is_string()) return parse_u64(v->get_ref<const std::string&>()).value_or(0);
  // Negative and fractional numbers are not of this kind and end as 0.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  return 0;
}

// Takes a list of attachments or a single object standing for a list of one; anything that is not
// an object is skipped.
std::vector<SearchAttachment> search_attachments(const Value& hit) {
  std::vector<SearchAttachment> out;
  const Value* list = first_present(hit, {"attachments", "Attachments", "parts", "Parts"});
  if (!list) return out;
  auto take = [&](const Value& item) {
    if (!item.is_object()) return;
    static constexpr const char* kNameKeys[] = {"filename", "name", "partId", "part", "id"};
    // An object needs at least one naming key to count as an attachment. {"size": 5} is dropped,
    // while {"id": "2"} becomes part "2" with the name "attachment".
    if (std::none_of(std::begin(kNameKeys), std::end(kNameKeys), [&](const char* key) { return item.contains(key); }))
      return;
    SearchAttachment a;
    // The defaults here and below also stand in for a value that is present but not a string.
    a.partId = first_text(item, {"partId", "part", "id"}).value_or("1");
    a.filename = first_text(item, {"filename", "name"}).value_or("attachment");
    a.size = size_of(item, {"size", "Size"});
    a.contentType = first_text(item, {"contentType", "Content-Type", "type"});
    a.contentSnippet = first_text(item, {"snippet", "content", "text", "preview"});
    out.push_back(std::move(a));
  };
  if (list->is_array()) {
    for (const auto& item : *list) take(item);
  } else {
    take(*list);
  }
  return out;
}

void write_attachments(JsonText& w, const std::vector<SearchAttachment>& list) {
  w.begin_array();
  for (const auto& a : list) {
    w.begin_object().key("partId").string(a.partId).key("filename").string(a.filename).key("size").number(a.size);
    if (a.contentType) w.key("contentType").string(*a.contentType);
    if (a.contentSnippet) w.key("contentSnippet").string(*a.contentSnippet);
    w.end_object();
  }
  w.end_array();
}

std::string uid_of(const Value& hit) {
  const Value* v = first_present(hit, {"uid", "UID"});
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  // The unsigned test comes first because values above the signed 64-bit range fit only this
  // branch; the next one is then left with negative numbers.
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  return {};
}

bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

std::string process_result_message(std::string_view hit_json) {
  // Text that does not parse gives an empty object. Text that parses to something other than an
  // object still gives a full record, filled with defaults.
  const auto parsed = json::parse_value(hit_json);
  if (!parsed) return "{}";
  const Value& hit = *parsed;

  std::vector<std::string> flags, labels;
  const std::string flag_text = first_text(hit, {"FLAGS", "flags"}).value_or("");
  for (std::string_view piece : split(flag_text, ',')) {
    piece = trim(piece);
    if (piece.empty()) continue;
    flags.emplace_back(piece);
    // A label stays in the flags as well: "Seen,$Label1" gives two flags and one label.
    if (piece.starts_with("$Label")) labels.emplace_back(piece);
  }
  const auto attachments = search_attachments(hit);
  const auto date = first_text(hit, {"Date"});

  std::string out;
  JsonText w(out);
  w.begin_object();
  w.key("uid").string(uid_of(hit));
  w.key("mailbox").string(first_text(hit, {"mailbox"}).value_or(""));
  w.key("from").string(first_text(hit, {"From", "from"}).value_or(""));
  w.key("to").string(first_text(hit, {"To", "to"}).value_or(""));
  w.key("subject").string(first_text(hit, {"Subject", "subject"}).value_or("(No Subject)"));
  // The date is passed on as the hit has it, and the key is left out when there is no such text.
  if (date) w.key("date").string(*date);
  w.key("size").number(size_of(hit, {"Size", "size"}));
  w.key("flags").strings(flags);
  // Flags are compared whole and in exact case.
  w.key("read").boolean(has(flags, "Seen"));
  w.key("flagged").boolean(has(flags, "Flagged"));
  // Attachments found in the hit count even when the flag is missing.
  w.key("hasAttachment").boolean(has(flags, "$HasAttachment") || !attachments.empty());
  w.key("labels").strings(labels);
  if (!attachments.empty()) {
    w.key("attachments");
    write_attachments(w, attachments);
  }
  w.end_object();
  return out;
}

// Expects the whole hit, not the bare list: an array at the top level has no attachment key and
// gives "[]", as does text that does not parse.
std::string parse_search_attachments(std::string_view hit_json) {
  const auto parsed = json::parse_value(hit_json);
  if (!parsed) return "[]";
  std::string out;
  JsonText w(out);
  write_attachments(w, search_attachments(*parsed));
  return out;
}

}  // namespace norva::engine
