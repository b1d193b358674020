/*
 * Runs the program's test driver as a child process and talks to it in JSON, one object per line.
 * request() numbers a command and reads until the answer with that number comes; eval() and
 * invoke() are built on it. next_message() does all the reading and sets aside the "opened"
 * notices it meets, so opened() grows only while something is waiting for a message.
 */
#include "harness/frame_driver.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "harness/desktop_session.hpp"

namespace norva::testing {

RunDirs::RunDirs() : dir_("norva-frame") {
  for (const auto& d : {home(), tmp(), runtime()}) std::filesystem::create_directories(d);
  // XDG_RUNTIME_DIR is expected to be accessible to its owner only.
  std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
}

std::map<std::string, std::string> RunDirs::env() const {
  auto env = desktop_env();
  env["HOME"] = home().string();
  env["TMPDIR"] = tmp().string();
  env["XDG_RUNTIME_DIR"] = runtime().string();
  // Empty values unset these variables in the child, so the defaults below HOME apply; data_dir()
  // relies on that.
  env["XDG_DATA_HOME"] = "";
  env["XDG_CONFIG_HOME"] = "";
  env["XDG_CACHE_HOME"] = "";
  env["NO_AT_BRIDGE"] = "1";  // no accessibility bus in the private session
  return env;
}

FrameDriver::FrameDriver(const RunDirs& dirs, std::vector<std::string> args, bool wait_ready,
                         const std::map<std::string, std::string>& env)
    : stderr_file_(dirs.root() / "driver.stderr") {
  args.insert(args.begin(), NORVA_FRAME_DRIVER);
  auto run_env = dirs.env();
  // Laid over last, so the caller's entries win, and an empty value removes a variable.
  for (const auto& [k, v] : env) run_env[k] = v;
  process_ = std::make_unique<Process>(args, run_env, true, stderr_file_.string());
  if (!wait_ready) return;
  // Ready means setup has run; then wait for the page's bridge.
  for (auto m = next_message(std::chrono::seconds(30)); m; m = next_message(std::chrono::seconds(30)))
    if (m->contains("ready")) break;
  // An answer without a value counts as false, so a script that fails while the page is still
  // loading just leads to another try.
  eventually(
      [&] {
        return eval("main", "return document.readyState === 'complete' && !!window.__norvaIpc;").value("value", false);
      },
      std::chrono::seconds(15));
}

// The timeout applies to each line read, so skipped lines and "opened" notices prolong the wait.
std::optional<FrameDriver::Json> FrameDriver::next_message(std::chrono::milliseconds timeout) {
  for (;;) {
    auto line = process_->read_line(timeout);
    if (!line) return std::nullopt;
    // Parsing without exceptions turns stray output into a value that is not an object, which is
    // then skipped.
    Json v = Json::parse(*line, nullptr, false);
    if (!v.is_object()) continue;
    if (v.contains("opened")) {
      opened_.push_back(v["opened"].get<std::string>());
      continue;
    }
    return v;
  }
}

// Answers are matched by id, so a late answer to an earlier request that timed out is dropped and
// not taken for this one.
FrameDriver::Json FrameDriver::request(Json command, std::chrono::milliseconds timeout) {
  int id = next_id_++;
  command["id"] = id;
  if (!process_->write_line(command.dump())) return Json{{"ok", false}, {"error", "driver gone"}};
  for (auto m = next_message(timeout); m; m = next_message(timeout))
    if (m->value("id", -1) == id) return *m;
  return Json{{"ok", false}, {"error", "no answer"}};
}

FrameDriver::Json FrameDriver::eval(const std::string& window, const std::string& script) {
  return request({{"op", "eval"}, {"window", window}, {"script", script}});
}

// The command is dumped as JSON to become a quoted script string, while args_json is pasted in as
// it is and must be a valid expression: "list" with "{}" runs invoke("list", {}).
FrameDriver::Json FrameDriver::invoke(const std::string& window, const std::string& command,
                                      const std::string& args_json) {
  Json r = eval(window, "try { return { ok: true, value: await window.__norvaIpc.invoke(" + Json(command).dump() +
                            ", " + args_json + ") }; } catch (e) { return { ok: false, error: e }; }");
  // The script's own {ok, value} object arrives inside the outer "value". Only when the evaluation
  // itself failed is an object of the same shape built from the outer error.
  return r.value("value", Json{{"ok", false}, {"error", r.value("error", "eval failed")}});
}

std::optional<int> FrameDriver::wait_exit(std::chrono::milliseconds timeout) { return process_->wait(timeout); }

std::string FrameDriver::stderr_text() const {
  std::ifstream in(stderr_file_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace norva::testing
