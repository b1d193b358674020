/*
 * Reads a summary back from JSON into an `Email`, the counterpart of `write_email`. One table ties
 * each key to its member and to the reader for its type; `read_email` checks that the value is an
 * object and hands the table to the record reader.
 */
#include "email/summary_read.hpp"

#include "core/json/record.hpp"

namespace norva::engine {

namespace {

using json::Presence;
using json::Source;

bool read_opt_list(Source& s, std::optional<std::vector<std::string>>& out) {
  return json::read_optional<std::vector<std::string>>(s, out, json::read_str_list);
}

// The presence marks mirror `write_email`: keys it writes every time are required, those it writes
// only when set are optional. A new member therefore needs a matching change in both places, and a
// key made required here must be written there without a condition.
constexpr json::Field<Email> kEmailFields[] = {
    {"uid", Presence::Required, [](Source& s, Email& e) { return json::read_str(s, e.uid); }},
    {"folder", Presence::Required, [](Source& s, Email& e) { return json::read_str(s, e.folder); }},
    {"from", Presence::Required, [](Source& s, Email& e) { return json::read_str(s, e.from); }},
    {"to", Presence::Required, [](Source& s, Email& e) { return json::read_str(s, e.to); }},
    {"cc", Presence::Optional, [](Source& s, Email& e) { return json::read_opt_str(s, e.cc); }},
    {"bcc", Presence::Optional, [](Source& s, Email& e) { return json::read_opt_str(s, e.bcc); }},
    {"toList", Presence::Optional, [](Source& s, Email& e) { return read_opt_list(s, e.toList); }},
    {"ccList", Presence::Optional, [](Source& s, Email& e) { return read_opt_list(s, e.ccList); }},
    {"bccList", Presence::Optional, [](Source& s, Email& e) { return read_opt_list(s, e.bccList); }},
    {"subject", Presence::Required, [](Source& s, Email& e) { return json::read_str(s, e.subject); }},
    {"date", Presence::Required, [](Source& s, Email& e) { return json::read_str(s, e.date); }},
    {"size", Presence::Required, [](Source& s, Email& e) { return json::read_u64(s, e.size); }},
    {"flags", Presence::Required, [](Source& s, Email& e) { return json::read_str_list(s, e.flags); }},
    {"hasAttachment", Presence::Required, [](Source& s, Email& e) { return json::read_bool(s, e.hasAttachment); }},
    {"read", Presence::Required, [](Source& s, Email& e) { return json::read_bool(s, e.read); }},
    {"flagged", Presence::Required, [](Source& s, Email& e) { return json::read_bool(s, e.flagged); }},
};
// The count in the text does not follow the table by itself and has to be changed with it.
constexpr json::RecordSpec<Email> kEmailSpec{"struct Email", "struct Email with 16 elements", kEmailFields};

}  // namespace

// Returns false when the kind cannot be read, when the value is not an object or when the record
// reader fails; `out` is to be used only after true.
bool read_email(Source& s, Email& out) {
  json::Kind kind;
  if (!s.peek(kind)) return false;
  // Only the object form: a summary is never sent as an array.
  if (kind != json::Kind::Object) return json::fail_invalid_type(s, kEmailSpec.type_name);
  return json::read_record(s, kEmailSpec, out);
}

}  // namespace norva::engine
