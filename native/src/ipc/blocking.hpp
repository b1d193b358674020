// Commands whose work is blocking (files, databases, dialogs, the secret
// store): the body runs on the run time's blocking pool, never on a task
// thread, and an exception that escapes it rejects the call with its text.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "ipc/dispatcher.hpp"
#include "ipc/reply.hpp"
#include "ipc/runtime.hpp"

namespace norva::ipc {

// `body` is Reply(const Args&).
template <class Body>
void on_blocking(Dispatcher& d, std::string_view name, Body body) {
  d.on_async(name, [body](CallContext ctx) -> asio::awaitable<Reply> {
    auto work = [body, ctx = std::move(ctx)]() -> Reply {
      try {
        return body(ctx.args);
      } catch (const std::exception& e) {
        return error(std::string("blocking job failed: ") + e.what());
      }
    };
    Reply answer = co_await Runtime::instance().blocking(std::move(work));
    co_return answer;
  });
}

// `body` is Result<T>(const Args&) or Status(const Args&); the result is
// answered by `to_reply`.
template <class Body>
void on_blocking_result(Dispatcher& d, std::string_view name, Body body) {
  on_blocking(d, name, [body](const Args& args) { return to_reply(body(args)); });
}

}  // namespace norva::ipc
