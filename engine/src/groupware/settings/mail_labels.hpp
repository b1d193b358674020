// The two mail preferences kept as element trees: the message tags
// (`MessageTags`) and the favourite mailboxes (`FavoriteMailboxesList`).
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::settings {

// The `MessageTags` XML of the user's own tags; the empty text when there
// are none or the list does not read.
std::string build_message_tags_xml(std::string_view labels_json);

// Tag key to {color, title}, keys in ascending order; "{}" when the text is
// not JSON.
std::string parse_message_tags(std::string_view element_json);

// The `FavoriteMailboxesList` XML; the empty element for an empty or
// unreadable list.
std::string build_favorites_xml(std::string_view paths_json);

// The favourite paths of a preference reply (a list of elements or one);
// "[]" when the text is not JSON.
std::string parse_favorites(std::string_view data_json);

}  // namespace norva::engine::settings
