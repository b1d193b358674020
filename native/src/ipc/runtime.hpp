// The asynchronous run time: a multi-thread pool for tasks (C++20 coroutines
// on Asio) and a separate pool for blocking work (files, databases, secret
// store), so that busy waits never hold a task thread.
#pragma once

#include <type_traits>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace norva::ipc {

class Runtime {
 public:
  // The process's one run time, created on first use.
  static Runtime& instance();

  asio::thread_pool::executor_type executor() { return tasks_.get_executor(); }
  asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }

  // Runs `f` on the blocking pool and resumes the awaiting coroutine on its
  // own executor. Name the work in a local before awaiting: GCC 12 destroys
  // a lambda temporary inside a co_await operand twice.
  template <class F>
  asio::awaitable<std::invoke_result_t<F>> blocking(F f) {
    using T = std::invoke_result_t<F>;
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
        [this, work = std::move(f)](auto handler) mutable {
          auto back = asio::get_associated_executor(handler);
          asio::post(blocking_executor(), [handler = std::move(handler), work = std::move(work), back]() mutable {
            T result = work();
            asio::post(back, [handler = std::move(handler), result = std::move(result)]() mutable {
              std::move(handler)(std::move(result));
            });
          });
        },
        asio::use_awaitable);
  }

 private:
  Runtime();
  asio::thread_pool tasks_;
  asio::thread_pool blocking_;
};

}  // namespace norva::ipc
