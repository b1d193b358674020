#include "offline/body_search.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "offline/body_fts_rows.hpp"
#include "offline/body_text.hpp"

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

}  // namespace

json::OrderedValue hit_header_fields(const std::optional<std::string>& headers_json) {
  static constexpr std::pair<const char*, const char*> kHeaderFields[] = {
      {"subject", "Subject"}, {"fromH", "From"}, {"toH", "To"}, {"ccH", "Cc"}, {"dateH", "Date"}};
  json::OrderedValue fields;
  for (const auto& [name, header] : kHeaderFields) fields[name] = nullptr;
  fields["attachmentsJson"] = nullptr;
  fields["headersJson"] = nullptr;
  if (!headers_json) return fields;

  auto parsed = parse_stored_json(*headers_json);
  if (!parsed || !parsed->is_object()) {
    fields["headersJson"] = *headers_json;
    return fields;
  }
  auto headers = parsed->find("headers");
  if (headers != parsed->end() && headers->is_object()) {
    for (const auto& [name, header] : kHeaderFields) {
      auto value = headers->find(header);
      if (value != headers->end() && value->is_string()) fields[name] = value->get_ref<const std::string&>();
    }
  } else {
    fields["headersJson"] = *headers_json;
  }
  if (auto attachments = parsed->find("attachments"); attachments != parsed->end()) {
    fields["attachmentsJson"] = json::to_text(*attachments);
  }
  return fields;
}

namespace {

// Ranking reads every match; past this many, the rowid ranges are ranked
// side by side.
constexpr int64_t kParallelRankMatches = 20'000;
constexpr unsigned kMaxRankParts = 4;

// Where a hit sorts; kept beside its answer object.
struct HitPlace {
  bool bodiless;
  int64_t rowid;
  double rank;
};
using Hit = std::pair<HitPlace, json::OrderedValue>;

// The hit columns, then whether the body is gone, the row id and, when
// asked, the score; answers the next free parameter number in `next`.
std::string hit_query(const BodySearch& search, bool with_rank, int& next) {
  std::string sql = "SELECT f.account_id, f.folder, f.uid, snippet(bodies_fts, 3, '‹', '›', '…', 20), b.headers_json, "
                    "b.fetched_at IS NULL, f.rowid";
  if (with_rank) sql += ", rank";
  sql += " FROM bodies_fts f LEFT JOIN bodies b ON b.account_id = f.account_id AND b.folder = f.folder AND "
         "b.uid = f.uid WHERE bodies_fts MATCH ?1";
  next = append_filters(sql, search, "f.");
  return sql;
}

Hit read_hit(const Statement& st, bool with_rank) {
  Hit hit{{st.int64(5) != 0, st.int64(6), with_rank ? st.real(7) : 0.0}, json::OrderedValue()};
  json::OrderedValue& value = hit.second;
  value["account_id"] = st.text(0);
  value["folder"] = st.text(1);
  value["uid"] = st.text(2);
  value["snippet"] = st.text(3);
  json::OrderedValue fields = hit_header_fields(st.opt_text(4));
  for (auto& field : fields.items()) value[field.key()] = std::move(field.value());
  return hit;
}

// A negative limit means no limit, as in SQL.
size_t wanted_hits(const BodySearch& search) { return search.limit < 0 ? SIZE_MAX : static_cast<size_t>(search.limit); }

json::OrderedValue to_array(std::vector<Hit>& hits) {
  json::OrderedValue out = json::OrderedValue::array();
  for (auto& hit : hits) out.push_back(std::move(hit.second));
  return out;
}

// One sort over every match, in SQL.
Result<json::OrderedValue> sorted_search(Database& db, const BodySearch& search) {
  int next = 0;
  std::string sql = hit_query(search, false, next);
  sql += search.by_date ? " ORDER BY b.fetched_at DESC, f.rowid DESC" : " ORDER BY rank";
  sql += " LIMIT ?" + std::to_string(next);
  auto st = db.prepare(sql);
  if (!st) return error(st.error());
  bind_filters(*st, search);
  st->bind(next, search.limit);
  std::vector<Hit> hits;
  for (;;) {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) break;
    hits.push_back(read_hit(*st, false));
  }
  return to_array(hits);
}

// Newest first without sorting: the rows' ids follow their storing time, so
// walking the index backwards meets the hits in the sort's order and stops
// after `limit`. Hits whose body is gone sort after all others (their time
// is NULL), so they wait until the walk ends.
Result<json::OrderedValue> newest_first_walk(Database& db, const BodySearch& search) {
  int next = 0;
  std::string sql = hit_query(search, false, next) + " ORDER BY f.rowid DESC";
  auto st = db.prepare(sql);
  if (!st) return error(st.error());
  bind_filters(*st, search);
  const size_t wanted = wanted_hits(search);
  std::vector<Hit> hits;
  std::vector<Hit> bodiless;
  while (hits.size() < wanted) {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) break;
    Hit hit = read_hit(*st, false);
    if (!hit.first.bodiless) {
      hits.push_back(std::move(hit));
    } else if (bodiless.size() < wanted) {
      bodiless.push_back(std::move(hit));
    }
  }
  for (auto& hit : bodiless) {
    if (hits.size() >= wanted) break;
    hits.push_back(std::move(hit));
  }
  return to_array(hits);
}

struct RankedRange {
  std::vector<Hit> hits;
  std::optional<std::string> failure;
};

RankedRange rank_range(const std::string& path, const BodySearch& search, int64_t low, int64_t high) {
  RankedRange out;
  auto db = Database::open_read_only(path);
  if (!db) return {{}, db.error()};
  int next = 0;
  std::string sql = hit_query(search, true, next);
  sql += " AND f.rowid BETWEEN ?" + std::to_string(next) + " AND ?" + std::to_string(next + 1);
  sql += " ORDER BY rank LIMIT ?" + std::to_string(next + 2);
  auto st = db->prepare(sql);
  if (!st) return {{}, st.error()};
  bind_filters(*st, search);
  st->bind(next, low).bind(next + 1, high).bind(next + 2, search.limit);
  for (;;) {
    auto row = st->step();
    if (!row) return {{}, row.error()};
    if (*row == Step::Done) return out;
    out.hits.push_back(read_hit(*st, true));
  }
}

// Best match first over many matches, ranked by rowid range on connections
// of their own and merged. A score does not depend on the range (its
// statistics are the whole table's), and equal scores keep rowid order as
// the one sort does, so the merge answers what the sort answers.
Result<json::OrderedValue> ranked_in_parallel(Database& db, const BodySearch& search, unsigned parts) {
  auto bounds = db.prepare("SELECT MIN(id), MAX(id) FROM bodies_fts_content");
  if (!bounds) return error(bounds.error());
  auto row = bounds->step();
  if (!row) return error(row.error());
  const int64_t low = bounds->int64(0);
  const int64_t high = bounds->int64(1);
  // Unsigned, since the span of signed row ids can exceed their type.
  const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
  const uint64_t step = span / parts + 1;

  const std::string path = db.file_name();
  std::vector<RankedRange> ranges(parts);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < parts; ++i) {
    const uint64_t first = static_cast<uint64_t>(low) + step * i;
    const uint64_t last = i + 1 == parts ? static_cast<uint64_t>(high) : first + step - 1;
    threads.emplace_back([&, i, first, last] {
      ranges[i] = rank_range(path, search, static_cast<int64_t>(first), static_cast<int64_t>(last));
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<Hit> hits;
  for (auto& range : ranges) {
    if (range.failure) return error(*range.failure);
    std::move(range.hits.begin(), range.hits.end(), std::back_inserter(hits));
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return a.first.rank != b.first.rank ? a.first.rank < b.first.rank : a.first.rowid < b.first.rowid;
  });
  if (hits.size() > wanted_hits(search)) hits.resize(wanted_hits(search));
  return to_array(hits);
}

unsigned rank_parts() { return std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxRankParts); }

}  // namespace

Result<json::OrderedValue> search_bodies(Database& db, const BodySearch& search) {
  if (search.limit == 0) return json::OrderedValue::array();
  if (search.by_date) return fts_rows_in_stored_order(db) ? newest_first_walk(db, search) : sorted_search(db, search);
  const unsigned parts = rank_parts();
  if (parts > 1 && !db.file_name().empty()) {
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
