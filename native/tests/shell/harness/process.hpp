// Child processes for desktop tests: started with a chosen environment,
// talked to over pipes, and always reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norva::testing {

class Process {
 public:
  // `env` is added to (and overrides) the test's own environment; an empty
  // value removes the variable. With `pipes`, stdin and stdout are connected;
  // `keep_fd` stays open in the child.
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env, bool pipes,
          const std::string& stderr_file = "", int keep_fd = -1);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool write_line(const std::string& line);
  // One line of stdout, or nothing when none arrives in time.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  void close_stdin();
  // The exit status (128 + signal for a signal), or nothing in time.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void terminate();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

// Runs a short command and answers what it wrote to stdout.
std::string command_output(const std::vector<std::string>& argv);

// Starts a child that writes one line to the descriptor named "@FD@" in its
// arguments (Xvfb's -displayfd, dbus-daemon's --print-address) and reads it.
std::string start_and_read_fd_line(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                                   std::unique_ptr<Process>& process);

}  // namespace norva::testing
