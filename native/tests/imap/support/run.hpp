// Runs a coroutine to its end on a thread pool, as the program's run time
// does, and hands back its result.
#pragma once

#include <optional>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

namespace norva::imap::testing {

template <class T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

template <class T>
T run(asio::thread_pool& pool, asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(pool, std::move(task), asio::use_future).get();
  } else {
    // A future needs a default value; the results here have none.
    return *asio::co_spawn(pool, as_optional(std::move(task)), asio::use_future).get();
  }
}

template <class T>
T run(asio::awaitable<T> task) {
  asio::thread_pool pool(2);
  return run(pool, std::move(task));
}

}  // namespace norva::imap::testing
