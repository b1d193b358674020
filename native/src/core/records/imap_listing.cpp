/*
 * Builds the JSON lists of messages and mailboxes from structs that are already filled in. The two
 * public functions apply a per-element writer to a vector, and nothing here reads JSON back. The
 * mailbox writer and its list function call each other, which is how a tree of mailboxes becomes
 * nested objects.
 */
#include "core/records/imap_listing.hpp"

#include "core/records/value_builder.hpp"

namespace norva::records {

namespace {

json::Value summary_json(const MessageSummary& m) {
  json::Value obj = json::Value::object();
  put_str_entry(obj, "uid", m.uid);
  put_str_entry(obj, "mailbox", m.mailbox);
  put_str_entry(obj, "subject", m.subject);
  put_mail_address_list_entry(obj, "from", m.from);
  put_mail_address_list_entry(obj, "to", m.to);
  put_mail_address_list_entry(obj, "cc", m.cc);
  put_str_entry(obj, "date", m.date);
  put_str_list_entry(obj, "flags", m.flags);
  put_size_entry(obj, m.size);
  put_bool_entry(obj, "has_attachments", m.has_attachments);
  put_str_entry(obj, "preview", m.preview);
  return obj;
}

// Calls back into `mailbox_node_to_json` for the children, so the recursion goes as deep as the
// mailbox tree and ends at mailboxes without children.
json::Value mailbox_json(const ImapMailbox& m) {
  json::Value obj = json::Value::object();
  put_str_entry(obj, "path", m.path);
  put_str_entry(obj, "name", m.name);
  put_str_entry(obj, "mailbox_type", m.mailbox_type);
  put_u32_entry(obj, "total", m.total);
  put_u32_entry(obj, "unseen", m.unseen);
  put_entry(obj, "children", mailbox_node_to_json(m.children));
  put_str_list_entry(obj, "attributes", m.attributes);
  return obj;
}

}  // namespace

json::Value message_summary_to_json(const std::vector<MessageSummary>& messages) {
  return list_to_json<json::Value>(messages, summary_json);
}

json::Value mailbox_node_to_json(const std::vector<ImapMailbox>& mailboxes) {
  return list_to_json<json::Value>(mailboxes, mailbox_json);
}

}  // namespace norva::records
