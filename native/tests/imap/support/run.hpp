// Runs a coroutine to its end on a small thread pool, as the program's run
// time does, and hands back its result.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

namespace norva::imap::testing {

template <class T>
T run(asio::thread_pool& pool, asio::awaitable<T> task) {
  return asio::co_spawn(pool, std::move(task), asio::use_future).get();
}

template <class T>
T run(asio::awaitable<T> task) {
  asio::thread_pool pool(2);
  return run(pool, std::move(task));
}

}  // namespace norva::imap::testing
