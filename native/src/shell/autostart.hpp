// Start-at-login entries: a desktop entry in the user's autostart directory
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace norva::shell {

class Autostart {
 public:
  // `name` names the entry file; `program` is the executable to start.
  Autostart(std::string name, std::filesystem::path program);

  Status enable() const;
  Status disable() const;
  bool is_enabled() const;
  Result<std::filesystem::path> entry_path() const;

 private:
  std::string name_;
  std::filesystem::path program_;
};

}  // namespace norva::shell
