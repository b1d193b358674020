// Tolerant readers of WebDAV multi-status answers, working on the text
// itself: elements are found by local name in any letter case, whatever
// their namespace prefix; nothing is ever an error, missing parts are none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norva::dav {

// The raw inner texts of every element named `name`, in document order;
// nested elements of that name stay inside the outer one's text.
std::vector<std::string> find_all_tags(std::string_view xml, std::string_view name);
std::optional<std::string> find_tag(std::string_view xml, std::string_view name);

// The `prop` of the first `propstat` whose status holds "200 OK".
std::optional<std::string> ok_propstat_prop(std::string_view response);

}  // namespace norva::dav
