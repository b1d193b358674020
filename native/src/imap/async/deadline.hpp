// Running a task under a time limit. On expiry the task is cancelled where
// it waits (its socket operations end with "operation aborted") and the
// caller gets nothing; the task's connection is then in an unknown state and
// must not be reused.
#pragma once

#include <chrono>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace norva::imap {

template <class T>
asio::awaitable<std::optional<T>> within(std::chrono::steady_clock::duration limit, asio::awaitable<T> task) {
  // Both branches run on one strand, so the cancellation that the timer
  // sends never races with the task on another thread of the pool.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto race = [limit, task = std::move(task)]() mutable -> asio::awaitable<std::optional<T>> {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto first = co_await (std::move(task) || timer.async_wait(asio::use_awaitable));
    if (first.index() == 0) co_return std::optional<T>(std::move(std::get<0>(first)));
    co_return std::optional<T>();
  };
  co_return co_await asio::co_spawn(strand, std::move(race), asio::use_awaitable);
}

}  // namespace norva::imap
