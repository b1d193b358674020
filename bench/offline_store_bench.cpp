// The offline store on a real SQLite file: storing bodies, full-text search
// and count over a large index, an eviction pass, the missing-uid check and
// the reconciling with the IMAP caches.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "offline/body_text.hpp"
#include "offline/commands.hpp"
#include "offline/gzip.hpp"
#include "offline/store.hpp"
#include "support/mail_words.hpp"

namespace {

namespace fs = std::filesystem;
using namespace norva;
using namespace norva::offline;

// One store in a temporary directory, removed at exit.
struct BenchStore {
  // mkdtemp replaces the X's in place, so it needs the writable buffer of `pattern`; `dir` copies
  // the result before that buffer goes away. The root is set before the user, and the user name
  // "bench" is part of the path that bytes_on_disk() reads.
  BenchStore() {
    std::string pattern = (fs::temp_directory_path() / "norva-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    (void)store.init_offline_root(dir);
    (void)offline_set_current_user(store, "bench");
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. This body
  // runs before the members are destroyed, so the files are unlinked while `store` still exists,
  // which Linux permits even for open files.
  ~BenchStore() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // Runs SQL on the bodies database. A failure goes to stderr only, and the caller carries on with
  // whatever the tables hold.
  void exec(const std::string& sql) {
    auto done = with_bodies_db(store, [&](Database& db) { return db.exec(sql); });
    if (!done) std::fprintf(stderr, "seed failed: %s\n", done.error().c_str());
  }
  // Recent writes may still sit in the write-ahead log beside the database. The checkpoint moves
  // them into bodies.db and empties the log, so that the size of this one file covers them.
  // file_size throws if the file does not exist.
  int64_t bytes_on_disk() {
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return static_cast<int64_t>(fs::file_size(dir / "offline" / "users" / "bench" / "bodies.db"));
  }
  fs::path dir;
  OfflineStore store;
};

using bench::vocabulary;
using bench::words;

// Puts of 50 KB bodies into a store already holding `existing` of them. Each
// put replaces the body's full-text row by key, and the full-text table's key
// columns carry no index, so a put reads the whole table: the time per put
// grows with the store.
void BM_BodyPut50K(benchmark::State& state) {
  BenchStore b;
  std::mt19937 rng(1);
  std::string body = words(rng, 50 * 1024);
  std::string headers = R"({"headers":{"Subject":"Quarterly figures"},"attachments":[{"filename":"report.pdf"}]})";
  const int64_t existing = state.range(0);
  if (existing > 0) {
    // Seeded straight into the tables: storing them one by one would pay the
    // same growing cost being measured.
    auto gz = gzip_compress(body);
    // All rows go in under one transaction, since a commit per row would dominate the seeding
    // time. The compressed blob and the index text are computed once because every seeded row
    // holds the same body.
    auto seeded = with_bodies_db(b.store, [&](Database& db) -> Status {
      (void)db.exec("BEGIN");
      auto row = db.prepare("INSERT INTO bodies (account_id, folder, uid, text_gz, text_bytes, fetched_at, "
                            "last_read_at, headers_json) VALUES ('acc', 'Archive', ?1, ?2, ?3, 1, 1, ?4)");
      // Row ids as the store numbers them: storing time (1) in the high bits.
      auto fts = db.prepare("INSERT INTO bodies_fts (rowid, account_id, folder, uid, body_text, attachment_names) "
                            "VALUES ((1 << 20) + ?1, 'acc', 'Archive', ?1, ?2, 'report.pdf')");
      std::string text = html_to_fts_text(std::nullopt, body);
      for (int64_t i = 0; i < existing; ++i) {
        // The blob is the compressed body, while text_bytes records the uncompressed length.
        row->bind(1, std::to_string(i)).bind_blob(2, *gz).bind(3, static_cast<int64_t>(body.size())).bind(4, headers);
        if (auto done = row->run(); !done) return done;
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so both
        // statements are reset before the next row.
        row->reset();
        // The uid is bound as text but also takes part in the row id sum, where SQLite reads it as
        // a number: uid '7' gives 1,048,576 + 7 = 1,048,583. Up to 4,000 rows stay well below 2 <<
        // 20, so the high bits keep the storing time 1.
        fts->bind(1, std::to_string(i)).bind(2, text);
        if (auto done = fts->run(); !done) return done;
        fts->reset();
      }
      return db.exec("COMMIT");
    });
    if (!seeded) state.SkipWithError(seeded.error().c_str());
  }
  // The count starts at 0 like the seeded uids, but those are in 'Archive' and these in 'INBOX',
  // so the keys do not meet and each put adds a new body.
  int64_t uid = 0;
  for (auto _ : state) {
    auto done =
        offline_body_put(b.store, "acc", "INBOX", std::to_string(uid++), std::nullopt, body, std::nullopt, headers);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
  state.counters["db_bytes"] = static_cast<double>(b.bytes_on_disk());
}
// The store grows while it is measured, so the iteration count is fixed. This run averages over
// stores of 0 to 999 bodies; the next two stay near their starting size, at 1,000 to 1,049 and
// 4,000 to 4,019.
BENCHMARK(BM_BodyPut50K)->ArgName("existing")->Arg(0)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyPut50K)->ArgName("existing")->Arg(1000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyPut50K)->ArgName("existing")->Arg(4000)->Iterations(20)->Unit(benchmark::kMillisecond);

// 100,000 bodies seeded straight into the tables (about 600 bytes of text each).
// A static store, so its directory is removed when the program exits.
BenchStore& search_corpus() {
  static BenchStore store;
  // The lambda runs on the first call only, so the benchmarks that use this corpus share one
  // seeding and one store, including any rows they add. A failed seeding is printed and the store
  // is returned all the same.
  static BenchStore* b = [] {
    BenchStore* s = &store;
    std::mt19937 rng(2);
    auto seeded = with_bodies_db(s->store, [&](Database& db) -> Status {
      (void)db.exec("BEGIN");
      auto body = db.prepare("INSERT INTO bodies (account_id, folder, uid, text_gz, text_bytes, fetched_at, "
                             "last_read_at, headers_json) VALUES ('acc', ?1, ?2, x'00', 600, ?3, ?3, ?4)");
      // The row id carries the storing time in its high bits. Here uid, fetched_at and i are the
      // same number, so shifting the uid is enough: uid 7 becomes row 7 << 20 = 7,340,032.
      auto fts = db.prepare("INSERT INTO bodies_fts (rowid, account_id, folder, uid, body_text, attachment_names) "
                            "VALUES (?2 << 20, 'acc', ?1, ?2, ?3, '')");
      for (int i = 0; i < 100000; ++i) {
        // One row in ten goes to 'Sent', giving 10,000 there and 90,000 in 'INBOX'; the search by
        // folder relies on this split.
        std::string folder = i % 10 == 0 ? "Sent" : "INBOX";
        std::string subject = R"({"headers":{"Subject":"message )" + std::to_string(i) + R"("}})";
        body->bind(1, folder).bind(2, std::to_string(i)).bind(3, int64_t{i}).bind(4, subject);
        if (auto done = body->run(); !done) return done;
        body->reset();
        fts->bind(1, folder).bind(2, std::to_string(i)).bind(3, words(rng, 600));
        if (auto done = fts->run(); !done) return done;
        fts->reset();
      }
      return db.exec("COMMIT");
    });
    if (!seeded) std::fprintf(stderr, "seed failed: %s\n", seeded.error().c_str());
    return s;
  }();
  return *b;
}

// A common word (in most bodies), a middling one and a rare one.
const char* const kQueries[] = {"common", "middling", "rare"};
// words() picks index u³ * 4999 with u below 1, so 4998 is the last rank it can produce, at about
// 0.007% of tokens. Rank 4999 exists in the vocabulary but does not appear in the corpus, and a
// query for it would measure an empty result.
std::string query_word(int64_t which) { return vocabulary()[which == 0 ? 0 : which == 1 ? 1000 : 4998]; }

void BM_BodySearch(benchmark::State& state) {
  BenchStore& b = search_corpus();
  std::string q = query_word(state.range(0));
  size_t hits = 0;
  for (auto _ : state) {
    auto r = offline_body_search(b.store, q, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (!r) state.SkipWithError(r.error().c_str());
    hits = r ? r->size() : 0;
  }
  state.SetLabel(kQueries[state.range(0)]);
  state.counters["hits"] = static_cast<double>(hits);
  // Taken after the loop, so the checkpoint inside bytes_on_disk() is not part of the search time.
  state.counters["db_bytes"] = static_cast<double>(b.bytes_on_disk());
}
BENCHMARK(BM_BodySearch)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One more 5 KB body into the 100,000: replacing its full-text row looks the
// key up in the full-text table, whose key columns carry no index.
void BM_BodyPutInto100K(benchmark::State& state) {
  BenchStore& b = search_corpus();
  std::mt19937 rng(3);
  std::string body = words(rng, 5 * 1024);
  // Starts above the seeded uids 0 to 99,999, so each put brings a new key. The rows stay in the
  // shared corpus: benchmarks run later in the same process see 20 more INBOX bodies. A repetition
  // starts from the same uid and puts the same keys again.
  int64_t uid = 1'000'000;
  for (auto _ : state) {
    auto done = offline_body_put(b.store, "acc", "INBOX", std::to_string(uid++), std::nullopt, body, std::nullopt,
                                 std::nullopt);
    if (!done) state.SkipWithError(done.error().c_str());
  }
}
BENCHMARK(BM_BodyPutInto100K)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_BodySearchByDateInFolder(benchmark::State& state) {
  BenchStore& b = search_corpus();
  std::string q = query_word(0);
  for (auto _ : state) {
    // The common word is combined with the folder filter, so many full-text matches lie in 'INBOX'
    // and must be left out before the rest is ordered by date.
    auto r = offline_body_search(b.store, q, "acc", "Sent", std::nullopt, "date");
    if (!r) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_BodySearchByDateInFolder)->Unit(benchmark::kMillisecond);

void BM_BodySearchCount(benchmark::State& state) {
  BenchStore& b = search_corpus();
  std::string q = query_word(state.range(0));
  int64_t n = 0;
  for (auto _ : state) {
    auto r = offline_body_search_count(b.store, q, std::nullopt, std::nullopt);
    if (!r) state.SkipWithError(r.error().c_str());
    n = r ? *r : 0;
  }
  state.SetLabel(kQueries[state.range(0)]);
  state.counters["count"] = static_cast<double>(n);
}
BENCHMARK(BM_BodySearchCount)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One pass (500 bodies) over a table of 100,000; each iteration starts full.
void BM_EvictionPass(benchmark::State& state) {
  BenchStore b;
  auto seed = [&] {
    b.exec("DELETE FROM bodies");
    // Every third row has never been read. For the others last_read_at falls as fetched_at rises:
    // row 1 is fetched at 1 and read at 199,999, row 100,000 is fetched at 100,000 and read at
    // 100,000. Order of reading therefore differs from order of storing.
    b.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
           "INSERT INTO bodies (account_id, folder, uid, text_gz, text_bytes, fetched_at, last_read_at) "
           "SELECT 'acc', 'INBOX', i, x'00', 1000, i, CASE WHEN i % 3 = 0 THEN NULL ELSE 200000 - i END FROM n");
  };
  for (auto _ : state) {
    // Refilling 100,000 rows costs far more than the pass itself, so it is kept off the clock.
    state.PauseTiming();
    seed();
    state.ResumeTiming();
    // 1 << 40 is 1 TiB, while the seeded text_bytes add up to 100 MB. The byte amount therefore
    // cannot end the pass early, and its limit on bodies does.
    auto freed = offline_body_evict_lru(b.store, int64_t{1} << 40);
    if (!freed) state.SkipWithError(freed.error().c_str());
  }
}
BENCHMARK(BM_EvictionPass)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_MissingUids30K(benchmark::State& state) {
  BenchStore b;
  // 30,000 rows of which every other one holds a body.
  b.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
         "INSERT INTO bodies (account_id, folder, uid, text_gz, text_bytes, fetched_at, headers_json) "
         "SELECT 'acc', 'INBOX', i, CASE WHEN i % 2 = 0 THEN x'00' END, 1, i, '{}' FROM n");
  // Every stored uid is asked for. The CASE above has no ELSE, so odd uids have a NULL text_gz,
  // which leaves 15,000 of the 30,000 without a body.
  std::vector<std::string> candidates;
  for (int i = 1; i <= 30000; ++i) candidates.push_back(std::to_string(i));
  size_t missing = 0;
  for (auto _ : state) {
    auto r = offline_body_missing_uids(b.store, "acc", "INBOX", candidates);
    if (!r) state.SkipWithError(r.error().c_str());
    missing = r ? r->size() : 0;
  }
  state.counters["missing"] = static_cast<double>(missing);
}
BENCHMARK(BM_MissingUids30K)->Unit(benchmark::kMillisecond);

// The outbox with 100,000 done entries and 1,000 pending ones, seeded with SQL.
BenchStore& outbox_store() {
  static BenchStore store;
  static BenchStore* b = [] {
    // Rows 1 to 100,000 are done and rows 100,001 to 101,000 are pending. Their next_attempt_at is
    // the row number, a moment in 1970 whether read as seconds or milliseconds, so the pending
    // entries are already due.
    auto seeded = with_outbox_db(store.store, [](Database& db) {
      return db.exec(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 101000) "
          "INSERT INTO outbox (ts, account_id, kind, target, args_json, status, next_attempt_at, done_ts) "
          "SELECT i, 'acc', 'flag', 'INBOX/' || i, '{}', CASE WHEN i > 100000 THEN 'pending' ELSE 'done' END, "
          "i, CASE WHEN i > 100000 THEN NULL ELSE i END FROM n");
    });
    if (!seeded) std::fprintf(stderr, "seed failed: %s\n", seeded.error().c_str());
    return &store;
  }();
  return *b;
}

void BM_OutboxDue(benchmark::State& state) {
  auto& b = outbox_store();
  for (auto _ : state) benchmark::DoNotOptimize(offline_outbox_pending(b.store, 200));
}
BENCHMARK(BM_OutboxDue)->Unit(benchmark::kMillisecond);

void BM_OutboxCounts(benchmark::State& state) {
  auto& b = outbox_store();
  for (auto _ : state) benchmark::DoNotOptimize(offline_outbox_counts(b.store));
}
BENCHMARK(BM_OutboxCounts)->Unit(benchmark::kMillisecond);

void BM_ModuleGetAll20K(benchmark::State& state) {
  BenchStore b;
  // SQLite's printf repeats the character as often as the precision says, so `raw` is 12 + 400 +
  // 10 = 422 characters and the 20,000 items carry about 8.4 MB of it.
  b.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
         "INSERT INTO module_items (module, account_id, item_id, raw, parsed_json, server_mtime) "
         "SELECT 'calendar', 'acc', 'event-' || i, 'BEGIN:VEVENT' || printf('%.400c', 'x') || 'END:VEVENT', "
         "'{\"summary\":\"Meeting ' || i || '\"}', i FROM n");
  for (auto _ : state) benchmark::DoNotOptimize(offline_module_get_all(b.store, "calendar", "acc"));
}
BENCHMARK(BM_ModuleGetAll20K)->Unit(benchmark::kMillisecond);

// 5 accounts with 50,000 cached INBOX messages each against 100,000 stored
// IMAP bodies (half of them gone from the caches) and 20,000 attachments.
// "lock_wait_max_ms": the longest wait of another store command meanwhile,
// about the time the reconcile holds the store's lock.
void BM_ReconcileImap(benchmark::State& state) {
  BenchStore b;
  // The caches live inside the store's own directory, so the destructor of `b` removes them too.
  fs::path caches = b.dir / "imap-cache";
  fs::create_directories(caches);
  for (int a = 0; a < 5; ++a) {
    auto cache = Database::open((caches / ("account-0" + std::to_string(a) + ".db")).string());
    (void)cache->exec("CREATE TABLE messages (mailbox TEXT NOT NULL, uid INTEGER NOT NULL, PRIMARY KEY (mailbox, uid));"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                      "INSERT INTO messages SELECT 'INBOX', i FROM n");
  }
  auto seed = [&] {
    // The reconcile deletes rows, so all three tables are emptied and refilled to give each
    // iteration the same work.
    b.exec("DELETE FROM bodies; DELETE FROM bodies_fts; DELETE FROM mail_attachments");
    // Each account gets 20,000 uids, 40,001 to 60,000, while its cache ends at 50,000. Row i = 0
    // is uid 40,001 of account-00 and still cached; row i = 99,999 is uid 60,000 of account-04 and
    // gone. That makes 10,000 stale bodies per account.
    b.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
           "INSERT INTO bodies (account_id, folder, uid, text_gz, text_bytes, fetched_at) "
           "SELECT 'account-0' || (i % 5), '__imap__/account-0' || (i % 5) || '/INBOX', 40001 + i / 5, x'00', 1, i "
           "FROM n");
    b.exec("INSERT INTO bodies_fts (account_id, folder, uid, body_text, attachment_names) "
           "SELECT account_id, folder, uid, 'some words of mail', '' FROM bodies");
    // Every fifth body row gets an attachment. The row id padded to 64 digits has the length of a
    // SHA-256 in hex and differs per row, so no two attachments share a blob.
    b.exec("INSERT INTO mail_attachments (account_id, folder, uid, part_id, size, blob_sha256, fetched_at) "
           "SELECT account_id, folder, uid, '2', 1, printf('%064d', rowid), 0 FROM bodies WHERE rowid % 5 = 0");
  };
  double lock_wait_max_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    seed();
    std::atomic<bool> done{false};
    // The probe runs an empty job through the same access function as the store's commands, so
    // nearly all the time it measures is waiting. It starts before the clock resumes, to be
    // running alongside the reconcile.
    std::thread probe([&] {
      while (!done) {
        auto start = std::chrono::steady_clock::now();
        (void)with_bodies_db(b.store, [](Database&) { return ok(); });
        std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
        // A plain double is enough: only the probe writes it while it runs, and this thread reads
        // it after join().
        lock_wait_max_ms = std::max(lock_wait_max_ms, waited.count());
        // The pause keeps the probe from taking the lock back to back and slowing the reconcile it
        // observes.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    state.ResumeTiming();
    auto result = offline_bodies_reconcile_imap(b.store, caches);
    // The clock stops before the join, because the probe may still be sleeping or waiting. `done`
    // must be set first, or join() would not return.
    state.PauseTiming();
    done = true;
    probe.join();
    if (!result) state.SkipWithError(result.error().c_str());
    // The timer has to be running again when the body ends, since the next iteration begins by
    // pausing it.
    state.ResumeTiming();
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["lock_wait_max_ms"] = lock_wait_max_ms;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ReconcileImap)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
