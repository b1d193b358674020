// Contacts as the server's vCard XML: a new card from a contact, an edited
// contact merged into the card the server holds, and such a card written out.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::contacts {

// The vCard XML of a contact; the empty text when the contact does not read.
std::string build_vcard_xml(std::string_view contact_json);

// The card's element tree with the contact's properties replaced and every
// other child kept in place; the tree unchanged when either does not read.
std::string update_vcard(std::string_view vcard_json, std::string_view contact_json);

// The card's element tree as XML; the empty text when it has no tag.
std::string vcard_tree_to_xml(std::string_view vcard_json);

}  // namespace norva::engine::contacts
