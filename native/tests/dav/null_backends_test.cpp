// The stand-by backends list nothing and refuse every change.
#include <gtest/gtest.h>

#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "dav/null_backends.hpp"

namespace norva::dav {
namespace {

// Runs one coroutine to its end on an io_context of its own, so a test can call the asynchronous
// backends like plain functions. The optional holds the place of the result until the coroutine
// fills it, so T needs no default constructor.
template <class T>
T run(asio::awaitable<T> op) {
  asio::io_context io;
  std::optional<T> out;
  // co_spawn only queues the coroutine. io.run() executes it on this thread and returns when no
  // work is left, so the references to op and out outlive their use.
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(op)); }, asio::detached);
  io.run();
  return std::move(*out);
}

// Reads must succeed with an empty list, not fail, while each change answers the exact error text.
TEST(NullBackends, ListNothingAndRefuseChanges) {
  NullCalendarBackend calendars;
  auto listed = run(calendars.get_calendars());
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed->empty());
  auto events = run(calendars.get_events("cal", "20260101T000000Z", "20270101T000000Z"));
  ASSERT_TRUE(events.ok());
  EXPECT_TRUE(events->empty());
  EXPECT_EQ(run(calendars.create_event("cal", {})).error(), "not configured");
  EXPECT_EQ(run(calendars.update_event("cal", "u", {})).error(), "not configured");
  EXPECT_EQ(run(calendars.delete_event("cal", "u")).error(), "not configured");

  NullContactsBackend contacts;
  auto books = run(contacts.get_addressbooks());
  ASSERT_TRUE(books.ok());
  EXPECT_TRUE(books->empty());
  auto cards = run(contacts.get_contacts("book"));
  ASSERT_TRUE(cards.ok());
  EXPECT_TRUE(cards->empty());
  EXPECT_EQ(run(contacts.create_contact("book", {})).error(), "not configured");
  EXPECT_EQ(run(contacts.update_contact("book", "u", {})).error(), "not configured");
  EXPECT_EQ(run(contacts.delete_contact("book", "u")).error(), "not configured");
}

}  // namespace
}  // namespace norva::dav
