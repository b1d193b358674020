/*
 * Asks the shell for the data directory that belongs to kIdentifier.
 */
#include "app/paths.hpp"

#include "shell/app.hpp"

namespace norva::app {

Result<std::filesystem::path> application_data_dir() { return shell::app_data_dir(kIdentifier); }

}  // namespace norva::app
