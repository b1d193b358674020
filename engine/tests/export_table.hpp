// Every export of the mail engine by name, called with JSON arguments (texts
// and numbers) and answering a JSON value (a text, a boolean, a number, or
// null for none), as the glue would.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/json/value.hpp"

namespace norva::engine::testing {

using ExportCall = std::function<json::Value(const json::Value& args)>;

const std::map<std::string, ExportCall>& exports();

// The table with the server response processors added.
std::map<std::string, ExportCall> with_processor_exports(std::map<std::string, ExportCall> table);
// The table with the stateless groupware exports added.
std::map<std::string, ExportCall> with_groupware_exports(std::map<std::string, ExportCall> table);

}  // namespace norva::engine::testing
