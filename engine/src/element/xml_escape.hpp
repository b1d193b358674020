// The XML escapings the engine writes with. They differ on purpose: each
// matches what its reader on the server side has always been given.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace norva::engine {

// Applies the replacements one after the other, in the order given.
std::string replace_in_order(std::string_view s, std::initializer_list<std::pair<char, std::string_view>> rules);

// "&", "<", ">", the double quote and the apostrophe; an entity already in
// the text is escaped again.
std::string escape_xml(std::string_view s);

// The same without the apostrophe, for the vCard XML.
std::string escape_xml_keep_apostrophe(std::string_view s);

}  // namespace norva::engine
