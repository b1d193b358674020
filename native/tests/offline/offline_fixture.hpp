// A real offline store in a temporary directory, with a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base64.hpp"
#include "offline/commands.hpp"
#include "offline/store.hpp"
#include "support/temp_dir.hpp"

namespace norva::offline::testing {

using norva::testing::TempDir;

// Each test gets its own directory and store, with alice signed in before the body runs.
class OfflineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda reads the member at each call, so assigning to now takes effect at the next
    // command without touching the store.
    store.now_millis = [this] { return now; };
    ASSERT_TRUE(store.init_offline_root(app_dir()).ok());
    ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  }

  std::filesystem::path app_dir() const { return temp.path() / "app"; }
  std::filesystem::path root() const { return app_dir() / "offline"; }

  // Runs SQL on the current user's database (for seeding and inspection).
  void sql(const std::string& text) {
    auto status = with_bodies_db(store, [&](Database& db) { return db.exec(text); });
    ASSERT_TRUE(status.ok()) << status.error();
  }
  // Reads the first column of the first row only. A failure is reported as a test failure and
  // gives -1, which no row count can equal.
  int64_t count(const std::string& query) {
    auto n = with_bodies_db(store, [&](Database& db) -> Result<int64_t> {
      auto st = db.prepare(query);
      if (!st) return error(st.error());
      auto row = st->step();
      if (!row) return error(row.error());
      return st->int64(0);
    });
    EXPECT_TRUE(n.ok()) << n.error();
    return n.ok() ? *n : -1;
  }

  // Declared before the store so that it is destroyed after it: the store is gone before the
  // directory's own cleanup runs.
  TempDir temp;
  OfflineStore store;
  int64_t now = 1'000;
};

inline std::string b64(std::string_view bytes) { return base64_encode(bytes); }

}  // namespace norva::offline::testing
