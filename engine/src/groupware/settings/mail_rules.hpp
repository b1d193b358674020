// Mail rules: the rule XML a rule-setting request carries, and the rule
// record read back from a reply element.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::settings {

// The rule XML of a complete `Rule` record; the empty text when the record
// does not read.
std::string build_rule_xml(std::string_view rule_json);

// The `Rule` record of one rule element, defaults filled in; "{}" when the
// text is not JSON.
std::string parse_rule(std::string_view item_json);

}  // namespace norva::engine::settings
