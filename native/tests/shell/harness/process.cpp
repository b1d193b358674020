/*
 * Starts children with fork and exec, exchanges lines with them over pipes, and ends and reaps
 * them. The constructor prepares the descriptors and leaves the child's side to spawn(). wait() is
 * where the exit status is collected and stored, and terminate() and the destructor rely on that
 * stored status. The two free functions serve programs that report a line on a chosen descriptor
 * and short commands whose output is wanted.
 */
#include "harness/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace norva::testing {

namespace {

// Going through a map gives each variable one entry. With DISPLAY set to "" in extra, an inherited
// DISPLAY is erased; with ":5" it is replaced.
std::vector<std::string> merged_env(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// All strings and pointer arrays are built before the fork, because another thread may hold the
// allocator's lock at that moment and the child could then block on its first allocation. The
// pointers borrow from argv and envs.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int stdin_fd,
            int stdout_fd, int stderr_fd, int keep_fd) {
  std::vector<std::string> envs = merged_env(env);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // A process group of its own lets terminate() reach the child's descendants as well.
    setpgid(0, 0);
    // A test that dies leaves nothing behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // dup2 clears close-on-exec on the copy, so descriptors 0 to 2 survive the exec although the
    // originals do not.
    if (stdin_fd >= 0) dup2(stdin_fd, 0);
    if (stdout_fd >= 0) dup2(stdout_fd, 1);
    if (stderr_fd >= 0) dup2(stderr_fd, 2);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != keep_fd) close(fd);
    // There is no PATH search here, so argv[0] must be a path.
    execve(cargv[0], cargv.data(), cenv.data());
    // _exit skips the exit handlers and buffered output copied from the test program. Status 127
    // then tells that the exec failed.
    _exit(127);
  }
  return pid;
}

}  // namespace

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env, bool pipes,
                 const std::string& stderr_file, int keep_fd) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (pipes) {
    // Close-on-exec keeps these ends out of programs started elsewhere in the process; a stray
    // copy of a write end would hide the end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  }
  int err = stderr_file.empty() ? -1 : open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = spawn(argv, env, pipes ? in[0] : devnull, pipes ? out[1] : devnull, err >= 0 ? err : devnull, keep_fd);
  if (pipes) {
    // The parent drops the child's ends. If it kept out[1], read_line() would see no end of file
    // after the child exits.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  if (err >= 0) close(err);
  close(devnull);
}

// Closing stdin first lets a child that reads commands end by itself within five seconds. After an
// earlier terminate() that stored a status, the wait returns at once.
Process::~Process() {
  close_stdin();
  if (!wait(std::chrono::milliseconds(5000))) terminate();
  if (out_ >= 0) close(out_);
}

bool Process::write_line(const std::string& line) {
  std::string data = line + "\n";
  const char* at = data.data();
  size_t left = data.size();
  // A pipe may take only part of the data, so the loop goes on from where the last write stopped.
  while (left) {
    ssize_t n = ::write(in_, at, left);
    if (n <= 0) return false;
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Bytes past the newline stay in buffer_: after reading "a\nb\nc" the calls give "a", then "b"
// without another read, and "c" waits for its newline. Because the buffer is looked at first,
// complete lines are still delivered once the pipe has closed.
std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void Process::close_stdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // A child killed by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    usleep(20000);
  }
}

void Process::terminate() {
  if (status_ || pid_ <= 0) return;
  // The negative pid addresses the whole group. SIGKILL follows if the child has not ended within
  // three seconds.
  kill(-pid_, SIGTERM);
  if (!wait(std::chrono::milliseconds(3000))) {
    kill(-pid_, SIGKILL);
    wait(std::chrono::milliseconds(3000));
  }
}

// Replaces the marker with the number of the pipe's write end: if that is 7,
// "--print-address=@FD@" becomes "--print-address=7". The number holds in the child because fork
// copies descriptors unchanged and keep_fd spares this one.
std::string start_and_read_fd_line(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                                   std::unique_ptr<Process>& process) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  for (auto& a : argv)
    if (auto at = a.find("@FD@"); at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
  // The child's copy must survive exec: clear close-on-exec just for the fork.
  fcntl(fds[1], F_SETFD, 0);
  process = std::make_unique<Process>(std::move(argv), env, false, "", fds[1]);
  // With the parent's copy closed, a child that dies without writing ends the read loop by end of
  // file, and the result is empty or partial.
  close(fds[1]);
  std::string line;
  char c;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  return line;
}

std::string command_output(const std::vector<std::string>& argv) {
  std::string cmd;
  // Single quotes make the shell take spaces and brackets literally, so an argument must not
  // contain a single quote itself.
  for (const auto& a : argv) cmd += "'" + a + "' ";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

}  // namespace norva::testing
