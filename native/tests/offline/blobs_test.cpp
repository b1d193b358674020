/*
 * Exercises the content-addressed blob store: base64 text goes in, the SHA-256 hex digest of the
 * decoded bytes comes back, and that digest is the key for reading, probing and deleting. The
 * fixture works out where a blob should lie on disk by itself, so the tests check the files as
 * well as the returned values. Later tests cover the totals built by walking the directory tree,
 * and the root that must be initialised before a blob can be stored.
 */
#include "offline/blobs.hpp"

#include <thread>
#include <vector>

#include "core/sha256.hpp"
#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

namespace fs = std::filesystem;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class Blobs : public OfflineFixture {
 protected:
  // The first four hex digits give two directory levels and the full digest is the file name, so
  // 2cf24d… lies at blobs/2c/f2/2cf24d…. This must match the store's layout exactly, because the
  // tests use it to look for files and for their parent directories.
  fs::path path_of(const std::string& digest) {
    return root() / "blobs" / digest.substr(0, 2) / digest.substr(2, 2) / digest;
  }
  // Directories are skipped, so empty fan-out levels do not count as blobs. The iterator throws if
  // blobs/ does not exist, and its order is unspecified, so compare whole lists only when at most
  // one file is expected.
  std::vector<fs::path> files_under_blobs() {
    std::vector<fs::path> files;
    for (auto& entry : fs::recursive_directory_iterator(root() / "blobs")) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }
};

TEST_F(Blobs, StoredOnceUnderTheirDigest) {
  auto first = offline_blob_put_base64(store, b64("hello"));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, sha256_hex("hello"));
  // Storing the same bytes again succeeds with the same digest, and the listing below shows that
  // no second file appeared.
  EXPECT_EQ(*offline_blob_put_base64(store, b64("hello")), *first);
  EXPECT_EQ(files_under_blobs(), std::vector<fs::path>{path_of(*first)});
  // The outer dereference unwraps the Result, the inner one the optional that is empty when no
  // such blob exists.
  EXPECT_EQ(**offline_blob_get_base64(store, *first), b64("hello"));

  EXPECT_EQ(*offline_blob_put_base64(store, ""), kEmptyDigest);
  EXPECT_EQ(fs::file_size(path_of(kEmptyDigest)), 0u);
  EXPECT_EQ(**offline_blob_get_base64(store, kEmptyDigest), "");
}

TEST_F(Blobs, ConcurrentWritersOfTheSameBytesLeaveOneWholeBlob) {
  std::string data(256 * 1024, 'x');
  std::vector<std::thread> writers;
  // Sized up front with a placeholder error, so each thread assigns only its own element and the
  // vector never reallocates under them.
  std::vector<Result<std::string>> results(8, error(""));
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop changes it while the threads run; everything
    // else outlives the joins and is taken by reference.
    writers.emplace_back([&, i] { results[i] = offline_blob_put_base64(store, b64(data)); });
  }
  for (auto& t : writers) t.join();
  // A failed writer puts its error text into the comparison, so the test output shows the cause.
  for (auto& r : results) EXPECT_EQ(r.ok() ? *r : r.error(), sha256_hex(data));
  auto files = files_under_blobs();
  ASSERT_EQ(files.size(), 1u);  // no temporary file left behind
  EXPECT_EQ(fs::file_size(files[0]), data.size());
}

TEST_F(Blobs, DigestsAreChecked) {
  const std::string valid(64, 'a');
  // The first two break the length of 64, the third has a letter outside hex, and the last has the
  // right length (3 + 61) but holds path characters. Length and alphabet must therefore both be
  // checked before a path is built.
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                 std::string("../") + std::string(61, 'a')}) {
    EXPECT_EQ(offline_blob_exists(store, bad).error(), "invalid sha256: " + bad);
    EXPECT_EQ(offline_blob_delete(store, bad).error(), "invalid sha256: " + bad);
    EXPECT_EQ(offline_blob_get_base64(store, bad).error(), "invalid sha256: " + bad);
  }
  // Upper case is accepted but names another path than the writer made.
  std::string digest = *offline_blob_put_base64(store, b64("abc"));
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(*offline_blob_exists(store, digest));
  // The path is built from the digest as given, so this expectation needs a file system that
  // distinguishes case.
  EXPECT_FALSE(*offline_blob_exists(store, upper));
  // A well-formed digest with no blob is a success holding an empty optional, unlike the malformed
  // digests above, which are errors.
  EXPECT_FALSE(offline_blob_get_base64(store, upper)->has_value());
  EXPECT_FALSE(offline_blob_get_base64(store, valid)->has_value());
}

TEST_F(Blobs, BadBase64IsRefusedAndWritesNothing) {
  // In order: missing padding, an inner space, non-zero spare bits, too much padding, a trailing
  // newline. In the third, '9' has the value 61 (111101), and its last two bits lie beyond the
  // final byte; '8' is 60 (111100) and leaves them zero.
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG9=", "a===", "aGVsbG8=\n"}) {
    auto put = offline_blob_put_base64(store, bad);
    ASSERT_FALSE(put.ok()) << bad;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(put.error().rfind("base64: ", 0), 0u) << put.error();
  }
  EXPECT_TRUE(files_under_blobs().empty());
}

TEST_F(Blobs, FanOutDirectoryFailureIsReported) {
  // A file where the first fan-out level should be.
  std::string digest = sha256_hex("hello");
  {
    FILE* f = std::fopen((root() / "blobs" / digest.substr(0, 2)).c_str(), "w");
    std::fclose(f);
  }
  auto put = offline_blob_put_base64(store, b64("hello"));
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error().rfind("mkdir: ", 0), 0u) << put.error();
}

TEST_F(Blobs, DeletingRemovesEmptiedFanOutDirectories) {
  // Two digests sharing their first level ("2c") but not their second.
  std::string a = *offline_blob_put_base64(store, b64("hello"));  // 2cf2...
  std::string b;
  // Hashes "0", "1", "2" and so on until one shares the first two digits with the other blob but
  // not the next two. About one candidate in 257 fits, so the loop ends quickly.
  for (int i = 0; b.empty(); ++i) {
    std::string candidate = sha256_hex(std::to_string(i));
    if (candidate.substr(0, 2) != a.substr(0, 2) || candidate.substr(2, 2) == a.substr(2, 2)) continue;
    b = *offline_blob_put_base64(store, b64(std::to_string(i)));
  }
  EXPECT_TRUE(*offline_blob_delete(store, a));
  EXPECT_FALSE(fs::exists(path_of(a).parent_path()));
  // The shared first level must survive because the second blob still lies beneath it; it goes
  // only when that blob is deleted too.
  EXPECT_TRUE(fs::exists(path_of(a).parent_path().parent_path()));
  EXPECT_TRUE(*offline_blob_delete(store, b));
  EXPECT_FALSE(fs::exists(path_of(b).parent_path().parent_path()));
  EXPECT_TRUE(fs::exists(root() / "blobs"));
  EXPECT_FALSE(*offline_blob_delete(store, b));
}

TEST_F(Blobs, StatsAndInventory) {
  ASSERT_TRUE(offline_blob_put_base64(store, b64("12345")).ok());
  ASSERT_TRUE(offline_blob_put_base64(store, b64("123")).ok());
  // A leftover temporary file counts like any other file.
  {
    FILE* f = std::fopen((root() / "blobs" / "stray.tmp").c_str(), "w");
    std::fputs("xx", f);
    std::fclose(f);
  }
  auto stats = offline_blob_stats(store);
  ASSERT_TRUE(stats.ok());
  // 5 + 3 bytes from the blobs and 2 from the stray file make 10.
  EXPECT_EQ(json::to_text(*stats), R"({"count":3,"bytes":10})");

  auto inventory = offline_inventory(store);
  ASSERT_TRUE(inventory.ok()) << inventory.error();
  fs::path dir = root() / "users" / "alice";
  int64_t db_bytes = 0;
  for (const char* f : {"bodies.db", "bodies.db-wal", "bodies.db-shm"}) db_bytes += file_size_or_zero(dir / f);
  // Makes sure the write-ahead log really contributes, so that a total leaving it out could not
  // pass.
  EXPECT_GT(file_size_or_zero(dir / "bodies.db-wal"), 0);
  // The comparison is on serialised text, so the keys are added in the order in which the reply
  // lists them.
  json::OrderedValue expected;
  expected["root"] = root().string();
  expected["bodies_db_bytes"] = db_bytes;
  expected["outbox_db_bytes"] = 0;
  expected["blobs_bytes"] = 10;
  expected["blobs_count"] = 3;
  expected["total_bytes"] = db_bytes + 10;
  EXPECT_EQ(json::to_text(*inventory), json::to_text(expected));

  ASSERT_TRUE(offline_clear_current_user(store).ok());
  inventory = offline_inventory(store);
  // Without a user there is no bodies database to measure, while blobs lie outside the user
  // directories and are still counted.
  EXPECT_EQ((*inventory)["bodies_db_bytes"], 0);
  EXPECT_EQ((*inventory)["blobs_count"], 3);
}

TEST(BlobWalk, StrictWalkFailsWhereLenientWalkSkips) {
  TempDir temp;
  FileTally strict, lenient;
  // The same tally is used again below and must then hold exactly one file, so the failed walk may
  // not leave anything in it.
  EXPECT_FALSE(sum_blob_files(temp.path() / "missing", strict).ok());
  dir_size(temp.path() / "missing", lenient);
  EXPECT_EQ(lenient.count, 0);
  fs::create_directories(temp.path() / "a" / "b");
  {
    FILE* f = std::fopen((temp.path() / "a" / "b" / "f").c_str(), "w");
    std::fputs("abcd", f);
    std::fclose(f);
  }
  // Following the link would count the same file twice, giving 2 files and 8 bytes.
  fs::create_symlink(temp.path() / "a" / "b" / "f", temp.path() / "a" / "link");
  ASSERT_TRUE(sum_blob_files(temp.path(), strict).ok());
  dir_size(temp.path(), lenient);
  EXPECT_EQ(strict.count, 1);  // the symbolic link is not followed
  EXPECT_EQ(strict.bytes, 4);
  EXPECT_EQ(lenient.count, 1);
}

TEST(BlobRoot, NeedsAnInitialisedRootButNoUser) {
  TempDir temp;
  OfflineStore store;
  EXPECT_EQ(offline_blob_put_base64(store, "").error(), "offline root not initialised — call init first");
  EXPECT_EQ(offline_blob_stats(store).error(), "offline root not initialised — call init first");
  EXPECT_EQ(offline_inventory(store).error(), "offline root not initialised — call init first");
  ASSERT_TRUE(store.init_offline_root(temp.path()).ok());
  // No user has been selected at this point: blobs need only the root.
  EXPECT_TRUE(offline_blob_put_base64(store, "").ok());
}

}  // namespace
}  // namespace norva::offline::testing
