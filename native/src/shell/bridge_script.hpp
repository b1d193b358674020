// The page side of the IPC bridge that every window's main frame gets.
#pragma once

#include <string>

namespace norva::shell {

// Installs window.__norvaIpc (invoke, dispatch, addListener,
// removeListener) in pages of `scheme` only; calls carry `token`.
std::string bridge_script(const std::string& scheme, const std::string& token);

}  // namespace norva::shell
