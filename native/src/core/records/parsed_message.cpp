/*
 * Reads and writes attachments that may hold whole messages, which hold attachments in turn. Both
 * directions are therefore mutually recursive: the table of each record names the reader of the
 * other, and the writer templates call each other through the attachment list. The recursion ends
 * at an empty list or at attachments without an inner message. Reading and writing are kept in
 * step by hand, member by member.
 */
#include "core/records/parsed_message.hpp"

#include <array>

#include "core/records/record_fields.hpp"
#include "core/records/value_builder.hpp"

namespace norva::records {

namespace {

using json::Presence;

// Stands before the tables because a row needs it as a template argument. It can name
// `read_attachment_info`, defined further down, through the header's declaration.
bool read_attachment_info_list(json::Source& s, std::vector<AttachmentInfo>& out) {
  return list_of<AttachmentInfo, read_attachment_info>(s, out);
}

using E = InnerEmail;

// Every row is `Required`, `attachments` included, and the writer below puts all eight members
// each time.
constexpr std::array<json::Field<E>, 8> kInnerEmailFields{{
    {"subject", Presence::Required, member<json::read_str, &E::subject>},
    {"from", Presence::Required, member<json::read_str, &E::from>},
    {"to", Presence::Required, member<json::read_str, &E::to>},
    {"cc", Presence::Required, member<json::read_str, &E::cc>},
    {"date", Presence::Required, member<json::read_str, &E::date>},
    {"html_body", Presence::Required, member<json::read_str, &E::html_body>},
    {"text_body", Presence::Required, member<json::read_str, &E::text_body>},
    {"attachments", Presence::Required, member<read_attachment_info_list, &E::attachments>},
}};

constexpr json::RecordSpec<E> kInnerEmailSpec{"struct InnerEmail", "struct InnerEmail with 8 elements",
                                              kInnerEmailFields};

using A = AttachmentInfo;

// The three rows that are not `Required` (`content_id`, `inline`, `inner_email`) are exactly those
// the writer may leave out. Making one of them `Required` would set the reader against the
// writer's own output.
constexpr std::array<json::Field<A>, 7> kAttachmentFields{{
    {"id", Presence::Required, member<json::read_str, &A::id>},
    {"filename", Presence::Required, member<json::read_str, &A::filename>},
    {"content_type", Presence::Required, member<json::read_str, &A::content_type>},
    {"size", Presence::Required, member<json::read_u64, &A::size>},
    {"content_id", Presence::Optional, member<json::read_opt_str, &A::content_id>},
    {"inline", Presence::Fallback, member<json::read_bool, &A::inline_>},
    {"inner_email", Presence::Optional, member<optional_of<InnerEmail, read_inner_email>, &A::inner_email>},
}};

constexpr json::RecordSpec<A> kAttachmentSpec{"struct AttachmentInfo", "struct AttachmentInfo with 7 elements",
                                              kAttachmentFields};

// Declared ahead because the list writer, and through it the message writer, needs it before its
// definition.
template <JsonObject J>
J attachment_json(const AttachmentInfo& a);

template <JsonObject J>
J attachment_list_json(const std::vector<AttachmentInfo>& attachments) {
  return list_to_json<J>(attachments, attachment_json<J>);
}

template <JsonObject J>
J inner_email_json(const InnerEmail& e) {
  J obj = J::object();
  put_str_entry(obj, "subject", e.subject);
  put_str_entry(obj, "from", e.from);
  put_str_entry(obj, "to", e.to);
  put_str_entry(obj, "cc", e.cc);
  put_str_entry(obj, "date", e.date);
  put_str_entry(obj, "html_body", e.html_body);
  put_str_entry(obj, "text_body", e.text_body);
  // A message without attachments gets an empty array here, not a missing member.
  put_entry(obj, "attachments", attachment_list_json<J>(e.attachments));
  return obj;
}

// Absent members and a false `inline` are left out rather than written as
// null or false.
template <JsonObject J>
J attachment_json(const AttachmentInfo& a) {
  // An attachment with id "2", filename "a.txt", type "text/plain", size 10 and nothing else
  // becomes {"id":"2","filename":"a.txt","content_type":"text/plain","size":10} on an ordered
  // object.
  J obj = J::object();
  put_str_entry(obj, "id", a.id);
  put_str_entry(obj, "filename", a.filename);
  put_str_entry(obj, "content_type", a.content_type);
  // The member name "size" is fixed inside `put_size_entry`.
  put_size_entry(obj, a.size);
  if (a.content_id) put_str_entry(obj, "content_id", *a.content_id);
  if (a.inline_) put_bool_entry(obj, "inline", true);
  // The same `J` is handed down, so nested messages follow the member order of the outermost
  // object.
  if (a.inner_email) put_entry(obj, "inner_email", inner_email_json<J>(*a.inner_email));
  return obj;
}

}  // namespace

// Uses the table whose `inner_email` row leads to `read_inner_email`, which comes back here for
// each nested attachment.
bool read_attachment_info(json::Source& s, AttachmentInfo& out) { return json::read_record(s, kAttachmentSpec, out); }

bool read_inner_email(json::Source& s, InnerEmail& out) { return json::read_record(s, kInnerEmailSpec, out); }

Result<AttachmentInfo> deserialize_attachment_info(const json::Value& value) {
  return json::read_value(value, read_attachment_info);
}

Result<std::optional<InnerEmail>> deserialize_inner_email(const json::Value& value) {
  // Null is a success holding an empty optional, so a caller has to test the result first and then
  // the optional inside it.
  return json::read_value(value, optional_of<InnerEmail, read_inner_email>);
}

Result<std::vector<AttachmentInfo>> deserialize_attachment_info_list(std::string_view text) {
  return json::read_text(text, read_attachment_info_list);
}

void put_attachment_list_entry(json::Value& obj, const std::vector<AttachmentInfo>& attachments) {
  put_entry(obj, "attachments", attachment_list_json<json::Value>(attachments));
}

std::string write_attachment_list_json(const std::vector<AttachmentInfo>& attachments) {
  // The ordered form keeps the members as put above, whereas the entry built by
  // `put_attachment_list_entry` has them sorted by name.
  return json::to_text(attachment_list_json<json::OrderedValue>(attachments));
}

}  // namespace norva::records
