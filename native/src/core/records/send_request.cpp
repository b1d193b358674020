/*
 * Reads an outgoing message from JSON into `SendRequest`. The request table is composed of smaller
 * readers: the address readers shared with the other records, the string and flag readers, and a
 * list reader over the attachment table defined first. The public functions run these tables over
 * a parsed value, and there is no writer to keep in step.
 */
#include "core/records/send_request.hpp"

#include <array>

#include "core/records/record_fields.hpp"

namespace norva::records {

namespace {

using json::Presence;

// `data_base64` is read as a plain string, so a successful read does not tell whether the content
// decodes.
constexpr std::array<json::Field<AttachmentData>, 3> kAttachmentFields{{
    {"filename", Presence::Required, member<json::read_str, &AttachmentData::filename>},
    {"content_type", Presence::Required, member<json::read_str, &AttachmentData::content_type>},
    {"data_base64", Presence::Required, member<json::read_str, &AttachmentData::data_base64>},
}};

constexpr json::RecordSpec<AttachmentData> kAttachmentSpec{"struct AttachmentData",
                                                           "struct AttachmentData with 3 elements", kAttachmentFields};

using R = SendRequest;

// `to`, `cc` and `bcc` are all `Required`, as is `save_to_sent`, although that flag has an initial
// value in the struct. The `Fallback` rows are `attachments`, `sign_message` and
// `encrypt_message`, whose members start as an empty list and false.
constexpr std::array<json::Field<R>, 13> kRequestFields{{
    {"from", Presence::Required, member<read_mail_address, &R::from>},
    {"to", Presence::Required, member<read_mail_address_list, &R::to>},
    {"cc", Presence::Required, member<read_mail_address_list, &R::cc>},
    {"bcc", Presence::Required, member<read_mail_address_list, &R::bcc>},
    {"subject", Presence::Required, member<json::read_str, &R::subject>},
    {"text_body", Presence::Required, member<json::read_str, &R::text_body>},
    {"html_body", Presence::Required, member<json::read_str, &R::html_body>},
    {"attachments", Presence::Fallback, member<list_of<AttachmentData, read_attachment_data>, &R::attachments>},
    {"in_reply_to", Presence::Optional, member<json::read_opt_str, &R::in_reply_to>},
    {"references", Presence::Optional, member<json::read_opt_str, &R::references>},
    {"save_to_sent", Presence::Required, member<json::read_bool, &R::save_to_sent>},
    {"sign_message", Presence::Fallback, member<json::read_bool, &R::sign_message>},
    {"encrypt_message", Presence::Fallback, member<json::read_bool, &R::encrypt_message>},
}};

// The number 13 in the text repeats the table's size and changes with it.
constexpr json::RecordSpec<R> kRequestSpec{"struct SendRequest", "struct SendRequest with 13 elements", kRequestFields};

}  // namespace

// Has a declaration in the header, which lets the `attachments` row above name it before this
// definition.
bool read_attachment_data(json::Source& s, AttachmentData& out) { return json::read_record(s, kAttachmentSpec, out); }

bool read_send_request(json::Source& s, SendRequest& out) { return json::read_record(s, kRequestSpec, out); }

Result<AttachmentData> deserialize_attachment_data(const json::Value& value) {
  return json::read_value(value, read_attachment_data);
}

Result<SendRequest> deserialize_send_request(const json::Value& value) {
  return json::read_value(value, read_send_request);
}

}  // namespace norva::records
