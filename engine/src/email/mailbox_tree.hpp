#pragma once

#include <string>
#include <string_view>

namespace norva::engine {

// Nests a flat mailbox list by its "/"-separated paths and orders the roots by
// the rank of their type, then by name.
std::string build_mailbox_tree(std::string_view mailboxes_json, std::string_view sort_order_json);

}  // namespace norva::engine
