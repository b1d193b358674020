#include "imap/idle/imap_event.hpp"

#include "core/json/value.hpp"

namespace norva::imap {

namespace {

std::string json_string(std::string_view text) { return json::to_text(json::Value(std::string(text))); }

// Account ids are UUID texts, which the writer leaves as they are; an id
// that is not one still gives a readable text.
std::string head(std::string_view type, std::string_view account_id, std::string_view mailbox) {
  return R"({"type":)" + json_string(type) + R"(,"account_id":)" + json_string(account_id) + R"(,"mailbox":)" +
         json_string(mailbox);
}

}  // namespace

std::string mailbox_event(std::string_view account_id, std::string_view mailbox, uint32_t grown) {
  return head(grown > 0 ? "new_mail" : "mailbox_changed", account_id, mailbox) + R"(,"count":)" +
         std::to_string(grown) + "}";
}

std::string connection_state_event(std::string_view account_id, std::string_view mailbox, bool healthy,
                                   std::string_view reason) {
  return head("connection_state", account_id, mailbox) + R"(,"healthy":)" + (healthy ? "true" : "false") +
         R"(,"reason":)" + json_string(reason) + "}";
}

std::string connection_made_event(std::string_view account_id, std::string_view mailbox) {
  return connection_state_event(account_id, mailbox, true, "idle connected");
}

}  // namespace norva::imap
