// Exports whose text would not fit in the engine's memory.
#include <gtest/gtest.h>

#include <string>

#include "api/cache_api.hpp"
#include "fake_host.hpp"

namespace norva::engine {
namespace {

std::string items(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += R"({"_tagName":"item","UID":")" + std::to_string(i) +
           R"(","_children":[{"_tagName":"Subject","_text":"Message number )" + std::to_string(i) + R"("}]})";
  }
  return out + "]";
}

TEST(CacheExport, TooLargeForMemoryFailsNamingTheCauseAndKeepsTheStore) {
  testing::FakeHost host;
  ASSERT_TRUE(api::cacheInit("user"));
  ASSERT_EQ(api::cacheIndexAndStore(items(200), "INBOX", "user"), 200u);
  ASSERT_EQ(api::cacheIndexAndStore(items(1), "Small", "user"), 1u);
  const auto whole = api::cacheExportFolder("INBOX");
  ASSERT_TRUE(whole.ok());
  const auto store = api::cacheExportJson();
  ASSERT_TRUE(store.ok());

  // Memory for half the folder's text.
  host.headroom = whole->size() / 2;
  const auto folder = api::cacheExportFolder("INBOX");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "cacheExportFolder: not enough memory for the text of folder INBOX (200 entries)");
  const auto all = api::cacheExportJson();
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error(), "cacheExportJson: not enough memory for the text of the store (201 entries)");

  // The store is as it was and still answers, within the memory it has.
  EXPECT_EQ(api::cacheGetEmailCount("INBOX"), 200u);
  EXPECT_TRUE(api::cacheExportFolder("Small").ok());
  host.headroom = std::numeric_limits<size_t>::max();
  EXPECT_EQ(api::cacheExportFolder("INBOX").value(), *whole);
  EXPECT_EQ(api::cacheExportJson().value(), *store);
  api::cacheShutdown();
}

}  // namespace
}  // namespace norva::engine
