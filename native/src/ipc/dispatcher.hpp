// The program's IPC command dispatch: matches a call's name against the
// command table, decodes its arguments and runs the command inline on the
// calling (main) thread or as a task on the run time.
//
// Modules wire their commands with one line each, for example
//   d.on("offline_root_path", offline_root_path_command);
// A listed command without a handler answers that it is not available yet.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <asio/awaitable.hpp>

#include "ipc/args.hpp"
#include "ipc/command_table.hpp"
#include "ipc/reply.hpp"

namespace norva::shell {
class App;
}

namespace norva::ipc {

// Answers the caller exactly once; may be called from any thread.
using Responder = std::function<void(Reply)>;

struct Call {
  std::string command;
  Payload payload;
  std::string window;  // label of the calling window
  Responder respond;
};

// What a command body receives besides its decoded arguments.
struct CallContext {
  Args args;
  shell::App* app = nullptr;  // the application handle (null in unit tests)
  std::string window;
  std::shared_ptr<void> state;  // the shared bridge state, for commands that take it

  template <class T>
  T& bridge_state() const {
    return *static_cast<T*>(state.get());
  }
};

// A body that runs to completion: inline commands run it on the main thread,
// task commands on a worker of the run time.
using Handler = std::function<Reply(const CallContext&)>;
// A body that awaits I/O (task commands only).
using AsyncHandler = std::function<asio::awaitable<Reply>(CallContext)>;

class Dispatcher {
 public:
  void on(std::string_view name, Handler handler);
  void on_async(std::string_view name, AsyncHandler handler);

  // The shared state handed to commands that take `state`.
  void manage_state(std::shared_ptr<void> state) { state_ = std::move(state); }
  void set_app(shell::App* app) { app_ = app; }

  // True when the name is one of the program's commands (the call is then
  // answered, now or later); false leaves the call unanswered for the shell.
  bool invoke_handler(Call call);

 private:
  struct Entry {
    Handler handler;
    AsyncHandler async_handler;
  };
  Reply run_body(const CommandSpec& spec, const Entry* entry, Result<Args> args, const std::string& window);

  std::unordered_map<std::string_view, Entry> entries_;
  std::shared_ptr<void> state_;
  shell::App* app_ = nullptr;
};

// "command {name} is not available yet"
std::string not_available_text(std::string_view name);

}  // namespace norva::ipc
