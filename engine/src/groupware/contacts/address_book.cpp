/*
 * Turns two kinds of server answer into JSON for the contacts view. A folder listing is read as
 * elements and written straight out as flat address-book entries, people and groups alike. A
 * search result is read as a generic JSON tree, gathered into a Contact and written by
 * `write_contact`. Both accept partial input: fields that are missing are replaced or left out,
 * and an item fails only when the whole text does not parse.
 */
#include "groupware/contacts/address_book.hpp"

#include "element/zenro_element.hpp"
#include "groupware/contacts/contact.hpp"
#include "groupware/processors/frame.hpp"
#include "utils/json_text.hpp"

namespace norva::engine::contacts {

namespace {

using processors::member;
using processors::Value;

// The text under `key` when it is a non-empty JSON string.
std::optional<std::string> non_empty(const Value& item, std::string_view key) {
  const Value* v = member(item, key);
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

std::string parse_contact_entries(std::string_view items_json) {
  auto items = read_zenro_elements_text(items_json);
  if (!items) return "[]";
  std::string out;
  JsonText w(out);
  w.begin_array();
  for (const auto& item : *items) {
    std::string subject;
    std::string address;
    for (const auto& child : children_of(item)) {
      // Should a tag occur twice, the later child overwrites the earlier one, even with an empty
      // text.
      if (child.tag == "Subject") subject = child.text.value_or("");
      if (child.tag == "E-To") address = child.text.value_or("");
    }
    // The address text "GROUP" marks a group, which has no address of its own. Any other item with
    // an empty address is skipped.
    const bool group = address == "GROUP";
    if (!group && address.empty()) continue;
    w.begin_object();
    if (group) {
      // Groups carry the same keys as people, plus the member keys, which are written empty
      // because the listing is not searched for members.
      w.key("email").string("").key("name").string(subject.empty() ? "Group" : subject);
      w.key("source").string("group").key("sourceIcon").string("group");
      w.key("isGroup").boolean(true).key("members").begin_array().end_array().key("memberCount").number(uint64_t{0});
    } else {
      w.key("email").string(address).key("name").string(subject.empty() ? address : subject);
      w.key("source").string("contact").key("sourceIcon").string("contact");
    }
    w.key("uid").string(attr_text(item, "UID")).end_object();
  }
  w.end_array();
  return out;
}

std::string parse_contact_from_search(std::string_view item_json) {
  const auto parsed = json::parse_value(item_json);
  if (!parsed) return "{}";
  const Value& item = *parsed;
  Contact c;
  std::vector<TypedValue> phones;
  for (const Value& child : processors::children(item)) {
    const std::string tag = processors::text(child, "_tagName");
    // Tag names match in all lower or all upper case; a mixed form such as "Email" is passed over.
    const bool email = tag == "email" || tag == "EMAIL";
    if (!email && tag != "tel" && tag != "TEL") continue;
    // The type falls back to "work". The value comes from the element's text, then from its
    // "value" key, and an entry with neither is dropped.
    TypedValue entry{non_empty(child, "type").value_or("work"), non_empty(child, "_text").value_or("")};
    if (entry.value.empty()) entry.value = non_empty(child, "value").value_or("");
    if (entry.value.empty()) continue;
    (email ? c.emails : phones).push_back(std::move(entry));
  }
  if (c.emails.empty()) {
    const std::string from = processors::text(item, "E-From");
    const size_t lt = from.find('<');
    const size_t gt = from.find('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) {
      c.emails.push_back({"work", from.substr(lt + 1, gt - lt - 1)});
    }
  }
  // Leaves `phones` absent when none were found, so the key is missing from the output; `emails`
  // is written even when empty.
  if (!phones.empty()) c.phones = std::move(phones);
  // The assignment is the test: the first key with a non-empty text ends the loop, so an empty
  // "fn" falls through to "displayName".
  for (const auto key : {"fn", "displayName", "Subject"}) {
    if ((c.displayName = non_empty(item, key))) break;
  }
  c.firstName = non_empty(item, "firstName");
  c.lastName = non_empty(item, "lastName");
  c.organization = non_empty(item, "org");
  c.title = non_empty(item, "title");
  c.notes = non_empty(item, "note");
  c.uid = non_empty(item, "uid");
  std::string out;
  JsonText w(out);
  write_contact(w, c);
  return out;
}

}  // namespace norva::engine::contacts
