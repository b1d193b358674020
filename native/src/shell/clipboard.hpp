// The desktop clipboard (the CLIPBOARD selection), served by the toolkit's
// main loop; handed to a clipboard manager, where one runs, so that the text
// outlives the program.
#pragma once

#include <string>

#include "core/result.hpp"

namespace norva::shell {

// Main thread only.
Status set_clipboard_text(const std::string& text);

}  // namespace norva::shell
