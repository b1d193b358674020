/*
 * Forwards contact, vCard and CSV calls to the contacts namespace without keeping state or
 * altering the texts.
 */
#include "api/contacts_api.hpp"

#include "groupware/contacts/address_book.hpp"
#include "groupware/contacts/csv_import.hpp"
#include "groupware/contacts/vcard.hpp"

namespace norva::engine::api {

std::string parseContactEntries(std::string_view items_json) { return contacts::parse_contact_entries(items_json); }
std::string parseContactFromSearch(std::string_view item_json) {
  return contacts::parse_contact_from_search(item_json);
}
std::string buildVCardXml(std::string_view contact_json) { return contacts::build_vcard_xml(contact_json); }
// The existing card goes first and the form's contact second; swapped arguments would still
// compile.
std::string updateVCardWithFormData(std::string_view vcard_json, std::string_view contact_json) {
  return contacts::update_vcard(vcard_json, contact_json);
}
// Takes a vCard tree, whereas buildVCardXml starts from a contact.
std::string serializeVCardToXml(std::string_view vcard_json) { return contacts::vcard_tree_to_xml(vcard_json); }
std::string parseCsvText(std::string_view csv_text) { return contacts::parse_csv(csv_text); }
std::string normalizePhone(std::string_view phone) { return contacts::normalize_phone(phone); }

}  // namespace norva::engine::api
