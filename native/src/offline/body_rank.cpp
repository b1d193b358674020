/*
 * Ranks the matches of a query in C++ instead of in SQL. A helper SQL function, registered once
 * per connection, runs on a single matching row and uses FTS5's extension API to collect the rows
 * of every phrase into a struct passed in as a bound pointer. best_matches then intersects those
 * lists, fetches the row lengths kept with the connection, scores each common row and returns the
 * best ids. Registration has to come first; without it, or when a step cannot be done here, the
 * answer is empty and the caller sorts in SQL.
 */
#include "offline/body_rank.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "offline/fts5_api.hpp"

namespace norva::offline {

namespace {

// Serves both as the SQL function's name and as the type tag of the bound pointer;
// sqlite3_value_pointer gives null unless the tags agree.
constexpr const char* kReader = "norva_phrase_rows";
constexpr const char* kKeptLengths = "row lengths";

// What the index reader hands back: the table's row and token counts and,
// per phrase, each row that holds it with its number of occurrences.
struct PhraseRows {
  sqlite3_int64 rows = 0;
  sqlite3_int64 tokens = 0;
  // One list per phrase in query order, each holding (row id, occurrences) pairs in ascending row
  // id, which the intersection relies on.
  std::vector<std::vector<std::pair<int64_t, int>>> phrases;
  bool empty_phrase = false;
};

// Runs once per row of one phrase. Inside xQueryPhrase the context belongs to a query of that
// phrase alone, hence index 0 whatever its place in the user's query. The iterator reports a
// negative column after the last occurrence, which ends the count.
int collect_phrase_row(const Fts5ExtensionApi* api, Fts5Context* ctx, void* user) {
  auto* rows = static_cast<std::vector<std::pair<int64_t, int>>*>(user);
  Fts5PhraseIter iter;
  int column = 0;
  int offset = 0;
  if (int rc = api->xPhraseFirst(ctx, 0, &iter, &column, &offset); rc != SQLITE_OK) return rc;
  int count = 0;
  for (; column >= 0; api->xPhraseNext(ctx, &iter, &column, &offset)) ++count;
  rows->emplace_back(api->xRowid(ctx), count);
  return SQLITE_OK;
}

// Called on the first match only: reads every phrase's rows at once.
void read_phrase_rows(const Fts5ExtensionApi* api, Fts5Context* ctx, sqlite3_context* out, int argc,
                      sqlite3_value** argv) {
  auto* rows = argc == 1 ? static_cast<PhraseRows*>(sqlite3_value_pointer(argv[0], kReader)) : nullptr;
  if (!rows) {
    sqlite3_result_error(out, "no collector", -1);
    return;
  }
  const int phrases = api->xPhraseCount(ctx);
  rows->phrases.assign(static_cast<size_t>(phrases), {});
  int rc = api->xRowCount(ctx, &rows->rows);
  // Column -1 asks for the total over all columns, to go with the row lengths, which are sums over
  // all columns too.
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(ctx, -1, &rows->tokens);
  for (int i = 0; i < phrases && rc == SQLITE_OK; ++i) {
    if (api->xPhraseSize(ctx, i) == 0) rows->empty_phrase = true;
    rc = api->xQueryPhrase(ctx, i, &rows->phrases[static_cast<size_t>(i)], collect_phrase_row);
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(out, rc);
  } else {
    sqlite3_result_null(out);
  }
}

// Each row's length in tokens (all columns), as the index keeps it, read
// once and again only after the file changed.
struct DocLengths {
  // The start values of -1 match no real counter, so an unfilled copy cannot pass for a current
  // one.
  sqlite3_int64 changes = -1;
  int64_t data_version = -1;
  std::vector<int64_t> ids;
  std::vector<int> lengths;
};

// Adds up the varints of a size record, one per column. Seven bits come from each byte while the
// high bit is set, and a ninth byte gives all eight. The bytes 05 81 00 read as 5 and (1 << 7) | 0
// = 128, so the sum is 133.
int varint_sum(const unsigned char* p, int size) {
  int sum = 0;
  for (int at = 0; at < size;) {
    uint64_t value = 0;
    for (int i = 0; i < 9 && at < size; ++i) {
      const unsigned char byte = p[at++];
      if (i == 8) {
        value = (value << 8) | byte;
        break;
      }
      value = (value << 7) | (byte & 0x7f);
      if (!(byte & 0x80)) break;
    }
    sum += static_cast<int>(value);
  }
  return sum;
}

Result<int64_t> data_version(Database& db) {
  auto st = db.prepare_cached("PRAGMA data_version");
  if (!st) return error(st.error());
  auto row = st->step();
  if (!row) return error(row.error());
  return st->int64(0);
}

// Both counters are needed: total changes covers writes by this connection, data_version those
// committed by others. They are read before the lengths, so a commit arriving in between leaves an
// old stamp and the next call reads again. The pointer stays owned by the connection's kept entry
// and is valid until that is replaced.
Result<const DocLengths*> doc_lengths(Database& db) {
  auto version = data_version(db);
  if (!version) return error(version.error());
  const sqlite3_int64 changes = sqlite3_total_changes64(db.handle());
  auto kept = std::static_pointer_cast<DocLengths>(db.kept(kKeptLengths));
  if (kept && kept->changes == changes && kept->data_version == *version) return kept.get();

  auto fresh = std::make_shared<DocLengths>();
  fresh->changes = changes;
  fresh->data_version = *version;
  auto st = db.prepare("SELECT id, sz FROM bodies_fts_docsize ORDER BY id");
  if (!st) return error(st.error());
  for (;;) {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) break;
    fresh->ids.push_back(st->int64(0));
    auto size = st->opt_blob(1);
    fresh->lengths.push_back(
        size ? varint_sum(reinterpret_cast<const unsigned char*>(size->data()), static_cast<int>(size->size())) : 0);
  }
  db.kept(kKeptLengths) = fresh;
  return fresh.get();
}

// A table whose rank was configured otherwise is not scored by plain bm25.
bool has_default_rank(Database& db) {
  // Finding no row means the default rank. A failed read counts as not default, which sends the
  // caller to SQL.
  auto st = db.prepare_cached("SELECT 1 FROM bodies_fts_config WHERE k = 'rank'");
  if (!st) return false;
  auto row = st->step();
  return row && *row == Step::Done;
}

}  // namespace

void register_body_rank(Database& db) {
  if (fts5_api* api = fts5_api_of(db)) api->xCreateFunction(api, kReader, nullptr, read_phrase_rows, nullptr);
}

// Every phrase is treated as required, so the query must already have passed plain_phrases; "a OR
// b" would lose the rows holding only one of them.
Result<std::optional<std::vector<int64_t>>> best_matches(Database& db, const std::string& query, size_t wanted) {
  using Answer = std::optional<std::vector<int64_t>>;
  if (!has_default_rank(db)) return Answer();

  PhraseRows rows;
  {
    sqlite3_stmt* st = nullptr;
    const char* sql = "SELECT norva_phrase_rows(bodies_fts, ?2) FROM bodies_fts WHERE bodies_fts MATCH ?1 LIMIT 1";
    // Fails when the helper function is not registered on this connection.
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &st, nullptr) != SQLITE_OK) return Answer();
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(st, sqlite3_finalize);
    sqlite3_bind_text(st, 1, query.data(), static_cast<int>(query.size()), SQLITE_TRANSIENT);
    // The statement borrows `rows` without a destructor, so `rows` is declared outside this block
    // and outlives it.
    sqlite3_bind_pointer(st, 2, static_cast<void*>(&rows), kReader, nullptr);
    const int rc = sqlite3_step(st);
    // An empty list is a final answer, unlike an empty optional, which asks for the SQL sort.
    if (rc == SQLITE_DONE) return Answer(std::vector<int64_t>());  // nothing matches
    if (rc != SQLITE_ROW || rows.empty_phrase || rows.phrases.empty() || rows.rows <= 0) return Answer();
  }

  // Rows holding every phrase, with each phrase's occurrences.
  const size_t phrase_count = rows.phrases.size();
  std::vector<int64_t> ids;
  std::vector<int> freqs;  // phrase_count per row
  for (const auto& [rowid, count] : rows.phrases[0]) {
    ids.push_back(rowid);
    freqs.push_back(count);
  }
  // A merge of two ascending lists. Before round p each kept row owns p counts, so with p = 2 row
  // 1 has freqs[2] and freqs[3]; the round copies these and adds one more.
  for (size_t p = 1; p < phrase_count; ++p) {
    const auto& list = rows.phrases[p];
    std::vector<int64_t> kept_ids;
    std::vector<int> kept_freqs;
    size_t j = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      while (j < list.size() && list[j].first < ids[i]) ++j;
      if (j == list.size()) break;
      if (list[j].first != ids[i]) continue;
      kept_ids.push_back(ids[i]);
      kept_freqs.insert(kept_freqs.end(), freqs.begin() + static_cast<std::ptrdiff_t>(i * p),
                        freqs.begin() + static_cast<std::ptrdiff_t>((i + 1) * p));
      kept_freqs.push_back(list[j].second);
    }
    ids = std::move(kept_ids);
    freqs = std::move(kept_freqs);
  }

  auto lengths = doc_lengths(db);
  if (!lengths) return Answer();
  const DocLengths& known = **lengths;

  // bm25 as FTS5 computes it, operation for operation, so that equal rows
  // get equal scores and the order is the same to the last bit.
  const double k1 = 1.2;
  const double b = 0.75;
  const double avgdl = static_cast<double>(rows.tokens) / static_cast<double>(rows.rows);
  std::vector<double> idf(phrase_count);
  for (size_t p = 0; p < phrase_count; ++p) {
    const auto hits = static_cast<sqlite3_int64>(rows.phrases[p].size());
    double value = std::log((static_cast<double>(rows.rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    // A phrase in more than half the rows would count against a match: 60 of 100 gives ln(40.5 /
    // 60.5), below zero, and becomes 1e-6. With 10 of 100 the value is ln(90.5 / 10.5), about
    // 2.15.
    if (value <= 0.0) value = 1e-6;
    idf[p] = value;
  }
  std::vector<std::pair<double, int64_t>> scored;
  scored.reserve(ids.size());
  size_t at = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    // Both id lists ascend, so each search can start where the last one ended.
    at = static_cast<size_t>(
        std::lower_bound(known.ids.begin() + static_cast<std::ptrdiff_t>(at), known.ids.end(), ids[i]) -
        known.ids.begin());
    if (at == known.ids.size() || known.ids[at] != ids[i]) return Answer();
    const double D = static_cast<double>(known.lengths[at]);
    double score = 0.0;
    for (size_t p = 0; p < phrase_count; ++p) {
      const double freq = static_cast<double>(freqs[i * phrase_count + p]);
      // A row of average length with one occurrence gets 2.2 / 2.2 = 1 times the idf; two
      // occurrences give 4.4 / 3.2 = 1.375 times, so repeats add less and less.
      score += idf[p] * ((freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * D / avgdl)));
    }
    // Negated so that the best score is the smallest; the pair's second member then puts equal
    // scores in row id order.
    scored.emplace_back(-1.0 * score, ids[i]);
  }
  // `wanted` may be SIZE_MAX for no limit, so it is capped before it is used as an offset.
  const size_t keep = std::min(wanted, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end());
  std::vector<int64_t> best;
  best.reserve(keep);
  for (size_t i = 0; i < keep; ++i) best.push_back(scored[i].second);
  return Answer(std::move(best));
}

}  // namespace norva::offline
