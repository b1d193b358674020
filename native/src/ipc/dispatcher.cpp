/*
 * Binds handlers to names in the command table and answers calls through them. An inline call is
 * decoded, run and answered before invoke_handler returns; a task call moves into a coroutine on
 * the run time and is answered from there. Both paths use run_body, which sets the order of the
 * error answers. Tasks read the entries, the state and the app pointer through `this` without a
 * lock, so wiring belongs before the first call and the dispatcher must outlive its tasks.
 */
#include "ipc/dispatcher.hpp"

#include <cstdio>
#include <cstdlib>

#include "ipc/runtime.hpp"

namespace norva::ipc {

namespace {

const CommandSpec& listed(std::string_view name) {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    // Wiring a name the table does not list is a programming error.
    std::fprintf(stderr, "ipc: no command named %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return *spec;
}

Error missing_state(std::string_view name) {
  return error("command " + std::string(name) + " needs the shared state `state`, but none is registered");
}

}  // namespace

std::string not_available_text(std::string_view name) {
  return "command " + std::string(name) + " is not available yet";
}

void Dispatcher::on(std::string_view name, Handler handler) {
  const CommandSpec& spec = listed(name);
  // The key is the table's own name, since the map stores only a view and the caller's text may
  // not last. Wiring a name again replaces the whole entry, async handler included.
  entries_[spec.name] = Entry{std::move(handler), nullptr};
}

void Dispatcher::on_async(std::string_view name, AsyncHandler handler) {
  const CommandSpec& spec = listed(name);
  // The inline path looks only at `handler`, so an async body wired there could not run.
  if (spec.mode != Mode::Task) {
    std::fprintf(stderr, "ipc: %.*s runs inline and cannot await\n", static_cast<int>(name.size()), name.data());
    std::abort();
  }
  entries_[spec.name] = Entry{nullptr, std::move(handler)};
}

Reply Dispatcher::run_body(const CommandSpec& spec, const Entry* entry, Result<Args> args, const std::string& window) {
  if (!args) return error(args.error());
  if (spec.takes_state && !state_) return missing_state(spec.name);
  if (!entry || !entry->handler) return error(not_available_text(spec.name));
  return entry->handler(CallContext{std::move(*args), app_, window, state_});
}

bool Dispatcher::invoke_handler(Call call) {
  const CommandSpec* spec = find_command(call.command);
  if (!spec) return false;
  auto found = entries_.find(spec->name);
  const Entry* entry = found == entries_.end() ? nullptr : &found->second;

  if (spec->mode == Mode::Inline) {
    Reply reply = run_body(*spec, entry, decode_arguments(spec->name, spec->args, call.payload), call.window);
    call.respond(std::move(reply));
    return true;
  }

  // Task: one move of the call into a task; the main thread never waits.
  auto task = [this, spec, entry, call = std::move(call)]() mutable -> asio::awaitable<void> {
    Result<Args> args = decode_arguments(spec->name, spec->args, call.payload);
    call.payload = json::Value();  // decoded: the task keeps only the reply channel
    // With bad arguments or no async handler, control falls to run_body, which reports a decoding
    // error before it looks for a handler.
    if (args && entry && entry->async_handler) {
      if (spec->takes_state && !state_) {
        call.respond(missing_state(spec->name));
        co_return;
      }
      // No temporaries inside the co_await operand (GCC 12 destroys them twice).
      asio::awaitable<Reply> body = entry->async_handler(CallContext{std::move(*args), app_, call.window, state_});
      Reply reply = co_await std::move(body);
      call.respond(std::move(reply));
      co_return;
    }
    call.respond(run_body(*spec, entry, std::move(args), call.window));
  };
  // co_spawn keeps the lambda and its captures alive until the coroutine ends.
  asio::co_spawn(Runtime::instance().executor(), std::move(task), asio::detached);
  return true;
}

}  // namespace norva::ipc
