// Mailbox and folder replies: names, subscriptions, access lists, aliases,
// status counters and the folder change reports.
#include "groupware/processors/processors.hpp"

namespace norva::engine::processors {

Value mailbox_names(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    std::string name = first(e, {"mailbox", "_text"});
    // The local stays non-const so that the move below can hand the text over; an element that
    // gives no name adds nothing.
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

Value mailbox_sub_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    const std::string name = tag(e);
    // An element is dropped only when all four tests fail: a "subscription" element without a
    // mailbox still gives a record, and so does an untagged one that has an account.
    if (!has(e, "mailbox") && !has(e, "account") && name != "mailboxSub" && name != "subscription") continue;
    out.push_back({{"mailbox", text(e, "mailbox")},
                   {"owner", first(e, {"owner", "account"})},
                   {"rights", text(e, "rights")},
                   {"subscribed", flag(e, "subscribed")}});
  }
  return out;
}

Value mailbox_acl_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    const std::string name = tag(e);
    // The tag alone admits an element, and with another tag it needs an identifier. An account
    // serves as a fallback in the record but does not admit the element.
    if (name != "mailboxACL" && name != "acl" && !has(e, "identifier")) continue;
    out.push_back({{"identifier", first(e, {"identifier", "account"})}, {"rights", text(e, "rights")}});
  }
  return out;
}

Value acl_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    if (tag(e) != "subKey" && !has(e, "key")) continue;
    // The element's own text holds the rights and its key names the user.
    out.push_back({{"rights", text(e, "_text")}, {"user", text(e, "key")}});
  }
  return out;
}

Value mailbox_alias_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    if (const Value* alias = first_text(e, {"alias", "_text"})) out.push_back(*alias);
  }
  return out;
}

Value folder_status(const Value& list) {
  // Null tells "no reply" apart from a reply whose counters are zero.
  if (list.empty()) return nullptr;
  // The folderStatus lookup is listed ahead of the first element, which is the fallback.
  const Value& e = chosen({find(list, "folderStatus"), first_element(list)});
  return {{"exists", int_of(e, "exists")},
          {"uidNext", int_of(e, "uidNext")},
          {"uidValidity", int_of(e, "uidValidity")},
          {"unseen", int_of(e, "unseen")}};
}

Value folder_report_item(const Value& element) {
  return {
      {"folder", text(element, "folder")}, {"mode", text(element, "mode")}, {"uid", first(element, {"UID", "uid"})}};
}

Value folder_sync_response(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    // Nothing is filtered: the result has one record per element, in the same order, with the
    // whole element under "data".
    out.push_back({{"data", e}, {"mode", text(e, "mode")}, {"uid", first(e, {"UID", "uid"})}});
  }
  return out;
}

}  // namespace norva::engine::processors
