// Access rights texts of shared mailboxes and storage folders: one letter per
// right, as the server's access lists keep them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norva::engine::sharing {

// The rights in words ("Read, Write"), "No access" when none of them counts.
std::string format_rights(std::string_view rights);

// The rights text of a named preset; the empty text for "none", "custom" and
// any other name.
std::string rights_from_preset(std::string_view preset);

// The preset a rights text matches exactly, else "full" (with "a") or "custom".
std::string preset_from_rights(std::string_view rights);

// The known letters of the text, in order, duplicates kept.
std::vector<std::string> rights_letters(std::string_view rights);

// Whether `rights` holds the first character of `right` (a blank when empty).
bool has_right(std::string_view rights, std::string_view right);

bool can_read(std::string_view rights);
bool can_write(std::string_view rights);
bool can_delete(std::string_view rights);
bool is_admin(std::string_view rights);

// "~owner/rest" names another user's storage.
bool is_shared_path(std::string_view path);
std::string owner_from_path(std::string_view path);

}  // namespace norva::engine::sharing
