#include "offline/body_search.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <functional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "offline/body_fts_rows.hpp"
#include "offline/body_query.hpp"
#include "offline/body_rank.hpp"
#include "offline/body_snippet.hpp"
#include "offline/hit_headers.hpp"

namespace norva::offline {

namespace {

// Appends the optional account and folder filters with their parameter
// numbers; answers the next free number.
int append_filters(std::string& sql, const BodySearch& search, const char* column_prefix) {
  int next = 2;
  if (search.account_id) sql += std::string(" AND ") + column_prefix + "account_id = ?" + std::to_string(next++);
  if (search.folder) sql += std::string(" AND ") + column_prefix + "folder = ?" + std::to_string(next++);
  return next;
}

void bind_filters(Statement& st, const BodySearch& search) {
  st.bind(1, search.query);
  int next = 2;
  if (search.account_id) st.bind(next++, *search.account_id);
  if (search.folder) st.bind(next++, *search.folder);
}

// Ranking reads every match; past this many, the row id ranges are ranked
// side by side.
constexpr int64_t kParallelRankMatches = 20'000;
constexpr unsigned kMaxParts = 4;

// The hit columns of every match, then `extra` (a column the caller reads
// after them, or ""); answers the next free parameter number in `next`.
std::string hit_query(const BodySearch& search, int& next, const char* extra = "") {
  std::string sql = "SELECT f.account_id, f.folder, f.uid, snippet(bodies_fts, 3, '‹', '›', '…', 20), b.headers_json";
  sql += extra;
  sql += " FROM bodies_fts f LEFT JOIN bodies b ON b.account_id = f.account_id AND b.folder = f.folder AND "
         "b.uid = f.uid WHERE bodies_fts MATCH ?1";
  next = append_filters(sql, search, "f.");
  return sql;
}

// A hit from the hit columns; FTS5's snippet unless one is given.
json::OrderedValue read_hit(const Statement& st, std::optional<std::string> snippet = std::nullopt) {
  json::OrderedValue value = json::OrderedValue::object();
  // Room for every field at once: growing the object copies its keys.
  value.get_ref<json::OrderedValue::object_t&>().reserve(12);
  value["account_id"] = st.text(0);
  value["folder"] = st.text(1);
  value["uid"] = st.text(2);
  value["snippet"] = snippet ? std::move(*snippet) : st.text(3);
  add_hit_header_fields(value, st.opt_text(4));
  return value;
}

// A negative limit means no limit, as in SQL.
size_t wanted_hits(const BodySearch& search) { return search.limit < 0 ? SIZE_MAX : static_cast<size_t>(search.limit); }

unsigned parts_available() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxParts); }

// Runs `work(part, db)` for each part on a read-only connection of its own,
// side by side; answers the first failure. Every connection is open before
// any part starts, so each part runs its work to the end.
template <class Work>
std::optional<std::string> side_by_side(const std::string& path, unsigned parts, const Work& work) {
  std::vector<Database> connections;
  for (unsigned part = 0; part < parts; ++part) {
    auto db = Database::open_read_only(path);
    if (!db) return db.error();
    connections.push_back(std::move(*db));
  }
  std::vector<std::optional<std::string>> failures(parts);
  std::vector<std::thread> threads;
  threads.reserve(parts);
  for (unsigned part = 0; part < parts; ++part) {
    threads.emplace_back([&, part] {
      if (auto done = work(part, connections[part]); !done) failures[part] = done.error();
    });
  }
  for (auto& thread : threads) thread.join();
  for (auto& failure : failures) {
    if (failure) return failure;
  }
  return std::nullopt;
}

// One sort over every match, in SQL.
Result<json::OrderedValue> sorted_search(Database& db, const BodySearch& search) {
  int next = 0;
  std::string sql = hit_query(search, next);
  sql += search.by_date ? " ORDER BY b.fetched_at DESC, f.rowid DESC" : " ORDER BY rank";
  sql += " LIMIT ?" + std::to_string(next);
  auto st = db.prepare(sql);
  if (!st) return error(st.error());
  bind_filters(*st, search);
  st->bind(next, search.limit);
  json::OrderedValue out = json::OrderedValue::array();
  for (;;) {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) break;
    out.push_back(read_hit(*st));
  }
  return out;
}

struct Hit {
  json::OrderedValue value;
  bool bodiless = false;  // the body is gone, only the index row is left
};
using NextHit = std::function<Result<std::optional<Hit>>()>;

// Newest first without sorting: the rows' ids follow their storing time, so
// walking the index backwards meets the hits in the sort's order and stops
// after `limit`. Hits whose body is gone sort after all others (their time
// is NULL), so they wait until the walk ends.
Result<json::OrderedValue> newest_first(const BodySearch& search, const NextHit& next) {
  const size_t wanted = wanted_hits(search);
  json::OrderedValue hits = json::OrderedValue::array();
  std::vector<json::OrderedValue> bodiless;
  while (hits.size() < wanted) {
    auto hit = next();
    if (!hit) return error(hit.error());
    if (!*hit) break;
    if (!(*hit)->bodiless) {
      hits.push_back(std::move((*hit)->value));
    } else if (bodiless.size() < wanted) {
      bodiless.push_back(std::move((*hit)->value));
    }
  }
  for (auto& hit : bodiless) {
    if (hits.size() >= wanted) break;
    hits.push_back(std::move(hit));
  }
  return hits;
}

Result<json::OrderedValue> newest_first_walk(Database& db, const BodySearch& search) {
  int next = 0;
  std::string sql = hit_query(search, next, ", b.fetched_at IS NULL");
  sql += " ORDER BY f.rowid DESC";
  auto st = db.prepare(sql);
  if (!st) return error(st.error());
  bind_filters(*st, search);
  return newest_first(search, [&]() -> Result<std::optional<Hit>> {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) return std::optional<Hit>();
    return std::optional<Hit>(Hit{read_hit(*st), st->int64(5) != 0});
  });
}

// Hits read one at a time by row id, with the snippet made here: for words
// and phrases without an account or folder filter, so that no walk over the
// index is needed to reach a chosen row.
class HitsById {
 public:
  static Result<std::optional<HitsById>> for_search(Database& db, const BodySearch& search) {
    using Answer = std::optional<HitsById>;
    if (search.account_id || search.folder) return Answer();
    auto phrases = plain_phrases(search.query);
    if (!phrases) return Answer();
    auto snippets = BodySnippets::for_query(db, *phrases);
    if (!snippets) return Answer();
    // The row is read from the index's own content table (columns c0 to c3
    // are account, folder, uid and body): a plain seek, where the index's
    // row lookup costs a third more.
    auto st = db.prepare_cached(
        "SELECT f.c0, f.c1, f.c2, f.c3, b.headers_json, b.fetched_at IS NULL FROM bodies_fts_content f "
        "LEFT JOIN bodies b ON b.account_id = f.c0 AND b.folder = f.c1 AND b.uid = f.c2 WHERE f.id = ?1");
    if (!st) return error(st.error());
    return Answer(HitsById(std::move(*st), std::move(*snippets)));
  }

  // Nothing when the row is gone.
  Result<std::optional<Hit>> read(int64_t rowid) {
    st_.reset();
    st_.bind(1, rowid);
    auto row = st_.step();
    if (!row) return error(row.error());
    if (*row == Step::Done) return std::optional<Hit>();
    return std::optional<Hit>(Hit{read_hit(st_, snippets_.of(st_.text_view(3))), st_.int64(5) != 0});
  }

 private:
  HitsById(Statement st, BodySnippets snippets) : st_(std::move(st)), snippets_(std::move(snippets)) {}
  Statement st_;
  BodySnippets snippets_;
};

Result<json::OrderedValue> newest_first_by_id(Database& db, const BodySearch& search, HitsById& reader) {
  auto st = db.prepare("SELECT rowid FROM bodies_fts WHERE bodies_fts MATCH ?1 ORDER BY rowid DESC");
  if (!st) return error(st.error());
  st->bind(1, search.query);
  return newest_first(search, [&]() -> Result<std::optional<Hit>> {
    for (;;) {
      auto row = st->step();
      if (!row) return error(row.error());
      if (*row == Step::Done) return std::optional<Hit>();
      auto hit = reader.read(st->int64(0));
      if (!hit || *hit) return hit;
    }
  });
}

struct Ranked {
  int64_t rowid;
  double rank;
};

// More chosen rows than this are read by the one sort instead (each is a
// bound parameter of the second pass).
constexpr size_t kMaxChosenRows = 10'000;

using FoundHits = std::unordered_map<int64_t, json::OrderedValue>;

// The hits of the chosen rows among the matches with ids from `first` to
// `last`, by row id. "+" keeps the list from being handed to the index as
// one seek per row; the walk over the range tests each match against it.
Status read_chosen(Database& db, const BodySearch& search, const std::vector<int64_t>& chosen, int64_t first,
                   int64_t last, FoundHits& found) {
  if (chosen.empty()) return ok();
  int next = 0;
  std::string sql = hit_query(search, next, ", f.rowid");
  sql += " AND f.rowid BETWEEN ?" + std::to_string(next) + " AND ?" + std::to_string(next + 1);
  sql += " AND +f.rowid IN (";
  for (size_t i = 0; i < chosen.size(); ++i) sql += i ? ", ?" : "?";
  sql += ")";
  auto st = db.prepare(sql);
  if (!st) return error(st.error());
  bind_filters(*st, search);
  st->bind(next, first).bind(next + 1, last);
  for (size_t i = 0; i < chosen.size(); ++i) st->bind(next + 2 + static_cast<int>(i), chosen[i]);
  for (;;) {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) return ok();
    found.emplace(st->int64(5), read_hit(*st));
  }
}

// The found hits in the chosen order. Should a chosen row be missing (the
// index changed in between), the one sort answers instead.
Result<json::OrderedValue> in_chosen_order(Database& db, const BodySearch& search, const std::vector<int64_t>& order,
                                           std::vector<FoundHits>& found) {
  json::OrderedValue hits = json::OrderedValue::array();
  for (int64_t rowid : order) {
    bool placed = false;
    for (auto& part : found) {
      auto hit = part.find(rowid);
      if (hit == part.end()) continue;
      hits.push_back(std::move(hit->second));
      placed = true;
      break;
    }
    if (!placed) return sorted_search(db, search);
  }
  return hits;
}

// Best match first for words and phrases, scored without SQL and read by
// row id; nothing when that way does not apply.
Result<std::optional<json::OrderedValue>> best_matches_directly(Database& db, const BodySearch& search) {
  using Answer = std::optional<json::OrderedValue>;
  auto reader = HitsById::for_search(db, search);
  if (!reader) return error(reader.error());
  if (!*reader) return Answer();
  auto best = best_matches(db, search.query, wanted_hits(search));
  if (!best || !*best) return Answer();
  json::OrderedValue hits = json::OrderedValue::array();
  for (int64_t rowid : **best) {
    auto hit = (*reader)->read(rowid);
    if (!hit) return error(hit.error());
    // The index changed in between: the one sort answers instead.
    if (!*hit) {
      auto sorted = sorted_search(db, search);
      if (!sorted) return error(sorted.error());
      return Answer(std::move(*sorted));
    }
    hits.push_back(std::move((*hit)->value));
  }
  return Answer(std::move(hits));
}

// Best match first over many matches. Each row id range is ranked on a
// connection of its own, keeping its best `limit` row ids and scores; the
// ranges are merged, and each range then reads the hits of its chosen rows
// only. A score does not depend on the range (its statistics are the whole
// table's), and equal scores keep row id order as the one sort does, so the
// merge answers what the sort answers.
Result<json::OrderedValue> ranked_in_parallel(Database& db, const BodySearch& search, unsigned parts) {
  auto bounds = db.prepare("SELECT MIN(id), MAX(id) FROM bodies_fts_content");
  if (!bounds) return error(bounds.error());
  auto row = bounds->step();
  if (!row) return error(row.error());
  const int64_t low = bounds->int64(0);
  const int64_t high = bounds->int64(1);
  bounds->reset();
  // Unsigned, since the span of signed row ids can exceed their type.
  const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  const uint64_t step = span / parts + 1;
  const size_t wanted = wanted_hits(search);

  std::vector<std::vector<Ranked>> ranges(parts);
  std::vector<Ranked> merged;
  std::vector<FoundHits> found(parts);
  std::atomic<bool> failed = false;
  // Between the two passes the ranges are merged, once all are ranked.
  std::barrier ranked(static_cast<std::ptrdiff_t>(parts), [&]() noexcept {
    for (auto& range : ranges) merged.insert(merged.end(), range.begin(), range.end());
    std::sort(merged.begin(), merged.end(),
              [](const Ranked& a, const Ranked& b) { return a.rank != b.rank ? a.rank < b.rank : a.rowid < b.rowid; });
    if (merged.size() > wanted) merged.resize(wanted);
  });
  auto failure = side_by_side(db.file_name(), parts, [&](unsigned part, Database& own) -> Status {
    const int64_t first = static_cast<int64_t>(static_cast<uint64_t>(low) + step * part);
    const int64_t last = part + 1 == parts ? high : static_cast<int64_t>(static_cast<uint64_t>(first) + step - 1);
    Status scored = [&]() -> Status {
      std::string sql = "SELECT f.rowid, rank FROM bodies_fts f WHERE bodies_fts MATCH ?1";
      const int next = append_filters(sql, search, "f.");
      sql += " AND f.rowid BETWEEN ?" + std::to_string(next) + " AND ?" + std::to_string(next + 1);
      sql += " ORDER BY rank LIMIT ?" + std::to_string(next + 2);
      auto st = own.prepare(sql);
      if (!st) return error(st.error());
      bind_filters(*st, search);
      st->bind(next, first).bind(next + 1, last).bind(next + 2, search.limit);
      for (;;) {
        auto ranked_row = st->step();
        if (!ranked_row) return error(ranked_row.error());
        if (*ranked_row == Step::Done) return ok();
        ranges[part].push_back({st->int64(0), st->real(1)});
      }
    }();
    if (!scored) failed = true;
    ranked.arrive_and_wait();
    if (!scored) return scored;
    if (failed) return ok();

    std::vector<int64_t> chosen;
    for (const auto& ranked_row : merged) {
      if (ranked_row.rowid >= first && ranked_row.rowid <= last) chosen.push_back(ranked_row.rowid);
    }
    return read_chosen(own, search, chosen, first, last, found[part]);
  });
  if (failure) return error(*failure);

  std::vector<int64_t> order;
  order.reserve(merged.size());
  for (const auto& ranked_row : merged) order.push_back(ranked_row.rowid);
  return in_chosen_order(db, search, order, found);
}

}  // namespace

Result<json::OrderedValue> search_bodies(Database& db, const BodySearch& search) {
  if (search.limit == 0) return json::OrderedValue::array();
  if (search.by_date) {
    if (!fts_rows_in_stored_order(db)) return sorted_search(db, search);
    auto reader = HitsById::for_search(db, search);
    if (!reader) return error(reader.error());
    if (*reader) return newest_first_by_id(db, search, **reader);
    return newest_first_walk(db, search);
  }
  auto direct = best_matches_directly(db, search);
  if (!direct) return error(direct.error());
  if (*direct) return std::move(**direct);
  const unsigned parts = parts_available();
  if (parts > 1 && !db.file_name().empty() && wanted_hits(search) <= kMaxChosenRows) {
    auto matches = count_body_matches(db, search);
    if (matches && *matches >= kParallelRankMatches) return ranked_in_parallel(db, search, parts);
  }
  return sorted_search(db, search);
}

Result<int64_t> count_body_matches(Database& db, const BodySearch& search) {
  std::string sql = "SELECT COUNT(*) FROM bodies_fts WHERE bodies_fts MATCH ?1";
  append_filters(sql, search, "");
  auto st = db.prepare(sql);
  if (!st) return error(st.error());
  bind_filters(*st, search);
  auto row = st->step();
  if (!row) return error(row.error());
  return st->int64(0);
}

}  // namespace norva::offline
