// Window operations of task commands: carried to the GTK main loop and
// awaited there, without holding a worker while the loop is busy.
#pragma once

#include <glib.h>

#include <memory>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "shell/app.hpp"

namespace norva::app {

// Runs `f` on the main loop (at once when already there) and answers its result.
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_main(F f) {
  using T = std::invoke_result_t<F>;
  if (g_main_context_is_owner(g_main_context_default())) co_return f();
  auto start = [work = std::move(f)](auto handler) mutable {
    // The main loop takes copyable functions only; the handler moves.
    using Handler = decltype(handler);
    auto job = std::make_shared<std::pair<Handler, F>>(std::move(handler), std::move(work));
    auto back = asio::get_associated_executor(job->first);
    shell::run_on_main([job, back] {
      T result = job->second();
      asio::post(back, [job, result = std::move(result)]() mutable { std::move(job->first)(std::move(result)); });
    });
  };
  T result =
      co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(std::move(start), asio::use_awaitable);
  co_return result;
}

}  // namespace norva::app
