/*
 * Writes contacts as vCards in two ways: as fresh XML text, or by editing an existing card held as
 * a JSON tree. In the tree, "_tagName", "_text" and "_children" describe the element and other
 * string keys are its attributes. An update replaces the properties it manages and leaves the
 * remaining children alone, so data the contact record does not know survives. A separate function
 * serialises such a tree to XML, which lets an updated card be turned into text. Both ways share
 * the name, type and address rules.
 */
#include "groupware/contacts/vcard.hpp"

#include <algorithm>
#include <array>

#include "core/json/record.hpp"
#include "element/xml_escape.hpp"
#include "groupware/contacts/contact.hpp"
#include "groupware/processors/frame.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"

namespace norva::engine::contacts {

namespace {

using processors::member;
using processors::Value;

std::string e4(std::string_view s) { return escape_xml_keep_apostrophe(s); }

// The content goes in as it stands, so callers pass text through `e4` first, or pass markup they
// built themselves.
std::string element(std::string_view tag, std::string_view escaped_content) {
  return "<" + std::string(tag) + ">" + std::string(escaped_content) + "</" + std::string(tag) + ">";
}

// The seven address parts in the card's order, beside the contact's names for them.
struct AddressPart {
  const char* vcard;
  // A pointer to member lets one table serve both writers, which pick the value with
  // `address.*part.field`.
  std::optional<std::string> Address::*field;
};
// The table order is the output order, and the count of 7 must match the entries. Note that
// `suite` goes to EXTADD and `zip` to PCODE.
constexpr std::array<AddressPart, 7> kAddressParts = {{
    {"POBOX", &Address::pobox},
    {"EXTADD", &Address::suite},
    {"STREET", &Address::street},
    {"LOCALITY", &Address::city},
    {"REGION", &Address::state},
    {"PCODE", &Address::zip},
    {"CTRY", &Address::country},
}};

std::optional<Contact> read(std::string_view contact_json) {
  auto contact = json::read_text<Contact>(contact_json, read_contact);
  if (!contact) return std::nullopt;
  return std::move(*contact);
}

bool present_non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// ---- the tree side

Value plain_child(std::string_view tag, std::string_view text) {
  // The text is stored unescaped, because escaping happens when the tree is written as XML.
  return Value{{"_tagName", std::string(tag)}, {"_text", std::string(text)}};
}

// For properties whose text sits one level down, in a VALUE child, as FN and NOTE do.
Value value_element(std::string_view tag, std::string_view text) {
  return Value{{"_tagName", std::string(tag)}, {"_children", Value::array({plain_child("VALUE", text)})}};
}

// A type is an element with a name and no content, so "HOME" later serialises as an empty element.
Value type_element(std::string_view type) { return Value{{"_tagName", std::string(type)}}; }

Value with_children(std::string_view tag, Value children) {
  return Value{{"_tagName", std::string(tag)}, {"_children", std::move(children)}};
}

// Removes every child named `name`, in its upper- or lower-case form too.
void remove_property(Value& children, std::string_view name) {
  const std::string upper = to_upper(name);
  const std::string lower = ascii_lower(name);
  // Needs an array: asking for the array type of any other value would fail. `update_vcard` checks
  // this before the first call.
  auto& list = children.get_ref<json::Value::array_t&>();
  std::erase_if(list, [&](const Value& child) {
    const Value* tag = member(child, "_tagName");
    if (!tag || !tag->is_string()) return false;
    const auto& t = tag->get_ref<const std::string&>();
    // Matches three spellings, not every mixture of case: for "EMAIL" the forms "EMAIL" and
    // "email" go, while "Email" stays.
    return t == name || t == upper || t == lower;
  });
}

void write_tree_xml(std::string& out, const Value& node) {
  const Value* tag = member(node, "_tagName");
  // A node without a text tag name writes nothing, and its children are dropped with it.
  if (!tag || !tag->is_string()) return;
  const std::string& name = tag->get_ref<const std::string&>();
  out.append("<").append(name);
  for (const auto& [key, value] : node.items()) {
    // Keys starting with '_' describe the structure and are not attributes; values that are not
    // text are skipped.
    if (key.starts_with('_') || !value.is_string()) continue;
    out.append(" ").append(key).append("=\"").append(e4(value.get_ref<const std::string&>())).append("\"");
  }
  const Value& kids = processors::children(node);
  const Value* text = member(node, "_text");
  const bool has_text = text && text->is_string() && !text->get_ref<const std::string&>().empty();
  // An element with neither text nor children is closed in its start tag; an empty "_text" counts
  // as no text.
  if (kids.empty() && !has_text) {
    out.append("/>");
    return;
  }
  out.append(">");
  // Text comes before the children, so their original mixture, if there was one, is not kept.
  if (has_text) out.append(e4(text->get_ref<const std::string&>()));
  for (const Value& child : kids) write_tree_xml(out, child);
  out.append("</").append(name).append(">");
}

}  // namespace

std::string build_vcard_xml(std::string_view contact_json) {
  const auto contact = read(contact_json);
  if (!contact) return "";
  const Contact& c = *contact;
  std::string out = "<vCard>";
  for (const auto& email : c.emails) {
    if (email.value.empty()) continue;
    out.append("<EMAIL><").append(vcard_type(email.type)).append("/>");
    // USERID and VALUE carry the same address, as `update_vcard` does in the tree.
    out.append(element("USERID", e4(email.value))).append(element("VALUE", e4(email.value))).append("</EMAIL>");
  }
  const std::string name = formatted_name(c);
  if (!name.empty()) out.append("<FN>").append(element("VALUE", e4(name))).append("</FN>");
  // Presence decides about N itself and content about its parts, so an empty first name alone
  // gives an N without children.
  if (c.firstName || c.lastName) {
    out.append("<N>");
    if (present_non_empty(c.lastName)) out.append(element("FAMILY", e4(*c.lastName)));
    if (present_non_empty(c.firstName)) out.append(element("GIVEN", e4(*c.firstName)));
    out.append("</N>");
  }
  // `value_or` turns an absent list into an empty one, so the loop needs no separate check.
  for (const auto& phone : c.phones.value_or(std::vector<TypedValue>{})) {
    if (phone.value.empty()) continue;
    out.append("<TEL><").append(vcard_phone_type(phone.type)).append("/>");
    out.append(element("NUMBER", e4(phone.value))).append(element("VALUE", e4(phone.value))).append("</TEL>");
  }
  out.append("<UID>")
      .append(element("VALUE", present_non_empty(c.vcardUid) ? e4(*c.vcardUid) : "generated"))
      .append("</UID>");
  if (present_non_empty(c.organization))
    out.append("<ORG>").append(element("ORGNAME", e4(*c.organization))).append("</ORG>");
  for (const auto& address : c.addresses.value_or(std::vector<Address>{})) {
    out.append("<ADR><").append(vcard_type(address.type)).append("/>");
    // All seven parts are written, empty ones included, so each ADR has the same shape.
    for (const auto& part : kAddressParts) out.append(element(part.vcard, e4((address.*part.field).value_or(""))));
    out.append("</ADR>");
  }
  if (present_non_empty(c.x509Base64))
    out.append("<KEY><X509/>").append(element("BINVAL", *c.x509Base64)).append("</KEY>");
  return out.append("</vCard>");
}

// For the managed properties this is a replacement, not a merge: a contact without `phones` loses
// every TEL the card had. UID and KEY are not touched.
std::string update_vcard(std::string_view vcard_json, std::string_view contact_json) {
  auto tree = json::parse_value(vcard_json);
  const auto contact = read(contact_json);
  // A card that is not an element with a child list is left as it came.
  if (!tree || !contact || !tree->is_object()) return std::string(vcard_json);
  Value& card = *tree;
  // An element without a child list gets an empty one, so a bare card can still be filled.
  if (!card.contains("_children")) card["_children"] = Value::array();
  if (!card["_children"].is_array()) return std::string(vcard_json);
  // `kids` refers into `tree`, so the edits below change the card that is serialised at the end.
  Value& kids = card["_children"];
  const Contact& c = *contact;
  const std::string name = formatted_name(c);

  remove_property(kids, "FN");
  // Inserted at the front, making FN the first child; the other properties are appended in the
  // order of the code below.
  if (!name.empty()) kids.insert(kids.begin(), value_element("FN", name));

  // Runs even when the contact has no names, which is how a cleared name disappears from the card.
  remove_property(kids, "N");
  if (c.firstName || c.lastName) {
    Value parts = Value::array();
    if (present_non_empty(c.lastName)) parts.push_back(plain_child("FAMILY", *c.lastName));
    if (present_non_empty(c.firstName)) parts.push_back(plain_child("GIVEN", *c.firstName));
    kids.push_back(with_children("N", std::move(parts)));
  }

  remove_property(kids, "EMAIL");
  for (const auto& email : c.emails) {
    if (email.value.empty()) continue;
    kids.push_back(
        with_children("EMAIL", Value::array({type_element(vcard_type(email.type)), plain_child("USERID", email.value),
                                             plain_child("VALUE", email.value)})));
  }

  remove_property(kids, "TEL");
  for (const auto& phone : c.phones.value_or(std::vector<TypedValue>{})) {
    if (phone.value.empty()) continue;
    kids.push_back(
        with_children("TEL", Value::array({type_element(vcard_phone_type(phone.type)),
                                           plain_child("NUMBER", phone.value), plain_child("VALUE", phone.value)})));
  }

  remove_property(kids, "ADR");
  // Labels are rebuilt along with the addresses, so the old ones must go too or they would pile up
  // with each update.
  remove_property(kids, "LABEL");
  for (const auto& address : c.addresses.value_or(std::vector<Address>{})) {
    Value parts = Value::array({type_element(vcard_type(address.type))});
    for (const auto& part : kAddressParts) parts.push_back(plain_child(part.vcard, (address.*part.field).value_or("")));
    kids.push_back(with_children("ADR", std::move(parts)));
    if (present_non_empty(address.zip)) kids.push_back(value_element("LABEL", *address.zip));
  }

  remove_property(kids, "ORG");
  if (present_non_empty(c.organization)) {
    kids.push_back(with_children("ORG", Value::array({plain_child("ORGNAME", *c.organization)})));
  }
  remove_property(kids, "TITLE");
  if (present_non_empty(c.title)) kids.push_back(value_element("TITLE", *c.title));
  remove_property(kids, "NOTE");
  if (present_non_empty(c.notes)) kids.push_back(value_element("NOTE", *c.notes));
  remove_property(kids, "BDAY");
  if (present_non_empty(c.birthday)) {
    std::string digits = *c.birthday;
    // The date loses its hyphens: "1980-05-17" becomes "19800517". Unlike TITLE and NOTE, the text
    // sits directly in BDAY.
    std::erase(digits, '-');
    kids.push_back(plain_child("BDAY", digits));
  }
  // Follows the same name as FN, so both change together when the contact is renamed.
  remove_property(kids, "X-FILE-AS");
  if (!name.empty()) kids.push_back(value_element("X-FILE-AS", name));
  return json::to_text(card);
}

// The result is empty for text that is not JSON, and also when the root has no text tag name.
std::string vcard_tree_to_xml(std::string_view vcard_json) {
  const auto tree = json::parse_value(vcard_json);
  if (!tree) return "";
  std::string out;
  write_tree_xml(out, *tree);
  return out;
}

}  // namespace norva::engine::contacts
