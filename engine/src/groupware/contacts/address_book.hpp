// Contacts as the server lists and finds them.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::contacts {

// Address-book entries of a contact folder's report items; "[]" when the
// list does not read.
std::string parse_contact_entries(std::string_view items_json);

// The contact of one search result; "{}" when the text is not JSON.
std::string parse_contact_from_search(std::string_view item_json);

}  // namespace norva::engine::contacts
