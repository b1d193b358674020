// Opens URLs with the desktop's default programs. Tests replace the launcher
// so that nothing is started on the test machine.
#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"

namespace norva::shell {

using Launcher = std::function<Status(const std::string& url)>;

Status open_with_desktop(const std::string& url);
// Replaces the launcher for the rest of the process (test seam).
void set_launcher(Launcher launcher);

}  // namespace norva::shell
