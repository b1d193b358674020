// The test driver of the whole program, started in the private desktop with
// its own home, data, temporary and runtime directories.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness/process.hpp"
#include "support/temp_dir.hpp"

namespace norva::testing {

// A fresh directory tree for one run: home/, tmp/, runtime/ (removed at the end).
class RunDirs {
 public:
  RunDirs();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path tmp() const { return root() / "tmp"; }
  std::filesystem::path runtime() const { return root() / "runtime"; }
  std::filesystem::path data_dir() const { return home() / ".local/share/com.brantle-software.norva-offline"; }
  std::map<std::string, std::string> env() const;

 private:
  TempDir dir_;
};

// Polls `condition` until it holds or `limit` passes; a loaded machine can
// take many seconds over what takes one here.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class FrameDriver {
 public:
  using Json = nlohmann::json;

  // Starts the driver with `args` and, with `wait_ready`, waits until the
  // page of the main window has loaded. `env` adds to the run's environment.
  explicit FrameDriver(const RunDirs& dirs, std::vector<std::string> args = {}, bool wait_ready = true,
                       const std::map<std::string, std::string>& env = {});

  // Sends one command and waits for its answer.
  Json request(Json command, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Evaluates a function body in a window; answers {"ok":..,"value"|"error":..}.
  Json eval(const std::string& window, const std::string& script);
  // The page's invoke(): {"ok":true,"value":..} or {"ok":false,"error":"text"}.
  Json invoke(const std::string& window, const std::string& command, const std::string& args_json);
  Json state(const std::string& window = "main") { return request({{"op", "state"}, {"window", window}}); }

  // URLs the program asked the desktop to open.
  const std::vector<std::string>& opened() const { return opened_; }
  // Waits for the process to end; its status.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  std::string stderr_text() const;
  Process& process() { return *process_; }

 private:
  std::optional<Json> next_message(std::chrono::milliseconds timeout);

  std::filesystem::path stderr_file_;
  std::unique_ptr<Process> process_;
  std::vector<std::string> opened_;
  int next_id_ = 1;
};

}  // namespace norva::testing
