// The desktop commands in a throw-away home: HOME, the XDG directories and the
// temporary directory under one temporary directory, stub programs first on
// PATH, and the commands wired into a dispatcher as the program wires them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/register_commands.hpp"
#include "ipc/dispatcher.hpp"
#include "support/ipc_call.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace norva::desktop::testing {

namespace fs = std::filesystem;
using norva::testing::read_file;

class DesktopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"home", "data", "config", "tmp", "run", "bin"}) fs::create_directories(temp.path() / dir);
    chmod((temp.path() / "run").c_str(), 0700);
    const char* path = getenv("PATH");
    set_env("HOME", (temp.path() / "home").string());
    set_env("XDG_DATA_HOME", data_home().string());
    set_env("XDG_CONFIG_HOME", (temp.path() / "config").string());
    set_env("TMPDIR", tmp().string());
    set_env("XDG_RUNTIME_DIR", (temp.path() / "run").string());
    set_env("PATH", bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
    register_desktop_commands(dispatcher, [this](std::string_view tag, std::string_view message) {
      std::lock_guard<std::mutex> hold(log_mutex);
      log.emplace_back(std::string(tag), std::string(message));
    });
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_env) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  void set_env(const std::string& name, const std::string& value) {
    if (!saved_env.count(name)) {
      const char* old = getenv(name.c_str());
      saved_env[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  // An executable shell script on PATH ("#!/bin/sh" is added).
  void stub(const std::string& name, const std::string& body) {
    fs::path file = bin() / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  // A stub that appends its arguments, one per line after a "--" line, to
  // "<name>.args" in the stub directory and exits with `status`.
  void recording_stub(const std::string& name, int status = 0) {
    stub(name, "{ echo --; for a in \"$@\"; do echo \"$a\"; done; } >> '" + (bin() / (name + ".args")).string() +
                   "'\nexit " + std::to_string(status));
  }
  std::string recorded(const std::string& name) { return read_file(bin() / (name + ".args")); }

  std::string call(const std::string& name, const std::string& args) {
    return norva::testing::ipc_call(dispatcher, name, args);
  }
  static std::string quoted(const std::string& text) { return json::to_text(json::Value(text)); }

  fs::path data_home() const { return temp.path() / "data"; }
  fs::path cache() const { return data_home() / "norva" / "Cache"; }
  fs::path tmp() const { return temp.path() / "tmp"; }
  fs::path bin() const { return temp.path() / "bin"; }

  norva::testing::TempDir temp{"norva-desktop"};
  ipc::Dispatcher dispatcher;
  std::mutex log_mutex;
  std::vector<std::pair<std::string, std::string>> log;
  std::map<std::string, std::optional<std::string>> saved_env;
};

}  // namespace norva::desktop::testing
