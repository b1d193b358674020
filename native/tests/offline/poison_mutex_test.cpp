/*
 * Checks when a mutex becomes poisoned: an exception that leaves a scope holding the lock makes
 * later locks fail, while one already under way when the lock is taken does not. The last test
 * carries this over to the store, where a task that throws inside the bodies connection makes
 * later commands return the same error until the user is switched.
 */
#include "core/poison_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace norva {
namespace {

TEST(PoisonMutex, ExceptionWhileHeldPoisonsEveryLaterLock) {
  PoisonMutex<int> guarded(1);
  {
    auto held = guarded.lock();
    ASSERT_TRUE(held.ok());
    **held = 2;
  }
  // The guard above was released normally, so the lock can be taken again.
  EXPECT_FALSE(guarded.poisoned());
  try {
    auto held = guarded.lock();
    **held = 3;
    throw std::runtime_error("task failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(guarded.poisoned());
  // Tried twice to show that a refused lock does not clear the poisoned state.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto again = guarded.lock();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
  }
}

TEST(PoisonMutex, ExceptionAlreadyInFlightAtLockDoesNotPoison) {
  // A destructor that locks during unwinding must not blame the mutex.
  PoisonMutex<std::string> guarded;
  struct LocksOnUnwind {
    PoisonMutex<std::string>& m;
    ~LocksOnUnwind() {
      auto held = m.lock();
      if (held) **held = "cleaned";
    }
  };
  try {
    // Its destructor takes and releases the lock while the exception below is unwinding, so merely
    // seeing an exception in flight at release is not enough to poison.
    LocksOnUnwind cleanup{guarded};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(guarded.poisoned());
  EXPECT_EQ(**guarded.lock(), "cleaned");
}

}  // namespace
}  // namespace norva

#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

TEST_F(OfflineFixture, FailedTaskPoisonsTheConnectionForEveryCommand) {
  try {
    (void)with_bodies_db(store, [](Database&) -> Status { throw std::runtime_error("task failed inside"); });
  } catch (const std::runtime_error&) {
  }
  // A read and a write are both refused with an error; neither throws.
  EXPECT_EQ(offline_body_stats(store).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(offline_body_put(store, "a", "f", "1", std::nullopt, "x", std::nullopt, std::nullopt).error(),
            "poisoned lock: another task failed inside");
  // Switching away and back opens a fresh connection.
  ASSERT_TRUE(offline_set_current_user(store, "bob").ok());
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  EXPECT_TRUE(offline_body_stats(store).ok());
}

}  // namespace
}  // namespace norva::offline::testing
