// The attachment text index on a real store: a batch of 100 mixed
// attachments over 50,000 indexed ones (and the outcome writes alone, with
// the row found by its derived id or by its key columns), the filtered full
// search over the same index, and the extraction of 20 MiB handed over
// through the dispatch (time and peak memory).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "attachment_text/commands.hpp"
#include "attachment_text/extractors.hpp"
#include "attachment_text/register_commands.hpp"
#include "attachment_text/support/documents.hpp"
#include "attachment_text/text_index.hpp"
#include "core/base64.hpp"
#include "ipc/dispatcher.hpp"
#include "offline/commands.hpp"
#include "offline/store.hpp"
#include "support/ipc_call.hpp"
#include "support/mail_words.hpp"
#include "support/peak_memory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace norva;
using namespace norva::offline;
using namespace norva::attachment_text;

constexpr int kIndexed = 50'000;
const char* const kFolders[] = {"INBOX", "Archive", "Sent", "Projects/Archive", "Drafts", "Lists/Dev"};
const char* const kExtensions[] = {"pdf", "docx", "txt", "odt", "html"};

using bench::vocabulary;
using bench::words;

// A store whose index holds 50,000 attachments of about 2 KB of text each,
// over six folders and five file types; the rows are seeded directly.
struct IndexedStore {
  IndexedStore() {
    std::string pattern = (fs::temp_directory_path() / "norva-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    (void)store.init_offline_root(dir);
    (void)offline_set_current_user(store, "bench");
    auto seeded = with_bodies_db(store, [](Database& db) {
      return in_transaction<Unit>(db, [&]() -> Status {
        auto row = db.prepare(
            "INSERT INTO mail_attachments (account_id, folder, uid, part_id, filename, mime, size, blob_sha256, "
            "fetched_at, text_status, text_extractor) VALUES ('acc', ?1, ?2, '2', ?3, NULL, 1, ?4, 1, 'ok', 'plain')");
        auto text =
            db.prepare("INSERT INTO attachment_text_fts (rowid, account_id, folder, uid, part_id, filename, text) "
                       "VALUES (?1, 'acc', ?2, ?3, '2', ?4, ?5)");
        if (!row || !text) return error("prepare");
        std::mt19937 rng(3);
        for (int i = 0; i < kIndexed; ++i) {
          const std::string folder = kFolders[i % 6], uid = std::to_string(i);
          const std::string filename = "doc" + uid + "." + kExtensions[i % 5];
          row->bind(1, folder).bind(2, uid).bind(3, filename).bind(4, std::string(64, 'a'));
          if (auto done = row->run(); !done) return done;
          row->reset();
          text->bind(1, fts_rowid(AttachmentKey{"acc", folder, uid, "2"}))
              .bind(2, folder)
              .bind(3, uid)
              .bind(4, filename)
              .bind(5, words(rng, 2000));
          if (auto done = text->run(); !done) return done;
          text->reset();
        }
        return ok();
      });
    });
    if (!seeded) std::fprintf(stderr, "seed failed: %s\n", seeded.error().c_str());
  }
  ~IndexedStore() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  void exec(const std::string& sql) {
    auto done = with_bodies_db(store, [&](Database& db) { return db.exec(sql); });
    if (!done) std::fprintf(stderr, "exec failed: %s\n", done.error().c_str());
  }
  fs::path dir;
  OfflineStore store;
};

IndexedStore& indexed() {
  static IndexedStore s;
  return s;
}

// 100 waiting attachments in the families mail carries most: PDF, .docx,
// HTML, RTF and plain text, 20 of each, each a few KB of text.
void put_mixed_batch(OfflineStore& store) {
  std::mt19937 rng(5);
  for (int i = 0; i < 100; ++i) {
    const std::string text = words(rng, 3000);
    std::string bytes, name;
    switch (i % 5) {
      case 0:
        bytes = testing::draw_pdf({text.substr(0, 1500), text.substr(1500)});
        name = "scan.pdf";
        break;
      case 1:
        bytes = testing::build_zip({{"word/document.xml", testing::docx_document_xml({text})}});
        name = "memo.docx";
        break;
      case 2:
        bytes = "<html><body><p>" + text + "</p></body></html>";
        name = "page.html";
        break;
      case 3:
        bytes = "{\\rtf1{\\fonttbl{\\f0 Arial;}}" + text + "\\par\r\n}";
        name = "letter.rtf";
        break;
      default:
        bytes = text;
        name = "notes.txt";
    }
    (void)offline_attachment_put(store, "acc", "INBOX", "new" + std::to_string(i), "2", name, std::nullopt,
                                 static_cast<int64_t>(bytes.size()), base64_encode(bytes));
  }
}

void BM_BatchOf100Mixed(benchmark::State& state) {
  IndexedStore& s = indexed();
  put_mixed_batch(s.store);
  for (auto _ : state) {
    auto report = offline_attachment_text_process_batch(s.store, 100);
    if (!report || (*report)["processed"] != 100) state.SkipWithError("batch failed");
    state.PauseTiming();
    s.exec("UPDATE mail_attachments SET text_status = NULL WHERE uid GLOB 'new*'");
    state.ResumeTiming();
  }
  s.exec("DELETE FROM mail_attachments WHERE uid GLOB 'new*'");
}
BENCHMARK(BM_BatchOf100Mixed)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100 outcome writes of about 3 KB of text each; arg 0 finds the old row by
// its derived id, arg 1 by the key columns.
void BM_Write100Outcomes(benchmark::State& state) {
  IndexedStore& s = indexed();
  const bool by_key = state.range(0) == 1;
  std::mt19937 rng(9);
  std::vector<ExtractedText> results;
  for (int i = 0; i < 100; ++i) results.push_back({words(rng, 3000), "plain", std::nullopt, false, TextStatus::Ok});
  for (auto _ : state) {
    auto done = with_bodies_db(s.store, [&](Database& db) -> Status {
      for (int i = 0; i < 100; ++i) {
        // Attachments already indexed, spread over the table.
        const int n = i * 487;
        const AttachmentKey key{"acc", kFolders[n % 6], std::to_string(n), "2"};
        if (!by_key) {
          if (auto stored = store_text_outcome(db, key, "doc.txt", results[i], 2); !stored) return stored;
          continue;
        }
        auto stored = in_transaction<Unit>(db, [&]() -> Status {
          auto del = db.prepare_cached(
              "DELETE FROM attachment_text_fts WHERE account_id=?1 AND folder=?2 AND uid=?3 AND part_id=?4");
          if (!del) return error(del.error());
          if (auto ran = del->bind(1, key.account_id).bind(2, key.folder).bind(3, key.uid).bind(4, key.part_id).run();
              !ran) {
            return ran;
          }
          auto ins = db.prepare_cached(
              "INSERT INTO attachment_text_fts (rowid, account_id, folder, uid, part_id, filename, text) "
              "VALUES (?1, ?2, ?3, ?4, ?5, 'doc.txt', ?6)");
          if (!ins) return error(ins.error());
          return ins->bind(1, fts_rowid(key))
              .bind(2, key.account_id)
              .bind(3, key.folder)
              .bind(4, key.uid)
              .bind(5, key.part_id)
              .bind(6, results[i].text)
              .run();
        });
        if (!stored) return stored;
      }
      return ok();
    });
    if (!done) state.SkipWithError(done.error().c_str());
  }
}
BENCHMARK(BM_Write100Outcomes)->ArgName("by_key")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Full search with three folders and two extensions; arg 0 a common word,
// arg 1 a rare one.
void BM_SearchFull(benchmark::State& state) {
  IndexedStore& s = indexed();
  const std::string query = vocabulary()[state.range(0) == 0 ? 0 : 1500];
  size_t hits = 0;
  for (auto _ : state) {
    auto found = offline_attachment_text_search_full(s.store, query, std::nullopt,
                                                     std::vector<std::string>{"INBOX", "Archive", "Sent"},
                                                     std::vector<std::string>{".PDF", "docx"});
    if (!found) state.SkipWithError(found.error().c_str());
    hits = found ? found->size() : 0;
  }
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchFull)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// 20 MiB of plain text handed over as a JSON array of byte values: parsed
// into one JSON value as the window's message is, then dispatched. Run it
// alone (--benchmark_filter) for a fair peak.
void BM_ExtractThroughDispatch20MiB(benchmark::State& state) {
  OfflineStore store;
  ipc::Dispatcher dispatcher;
  register_attachment_text_commands(dispatcher, store);
  std::mt19937 rng(1);
  std::string text = words(rng, kMaxExtractBytes);
  text.resize(kMaxExtractBytes);
  std::string args = R"({"mime":"text/plain","filename":"big.txt","bytes":[)";
  for (size_t i = 0; i < text.size(); ++i) {
    if (i) args += ',';
    args += std::to_string(static_cast<unsigned char>(text[i]));
  }
  args += "]}";
  double extra_mb = 0;
  for (auto _ : state) {
    extra_mb = bench::peak_extra_mb([&] {
      const std::string answer = testing::ipc_call(dispatcher, "extract_attachment_text", args);
      if (answer.rfind("ok: ", 0) != 0) state.SkipWithError("extraction failed");
    });
  }
  state.counters["args_MB"] = static_cast<double>(args.size()) / 1e6;
  state.counters["peak_extra_MB"] = extra_mb;
}
BENCHMARK(BM_ExtractThroughDispatch20MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
