#include "offline/body_search.hpp"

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

Result<json::OrderedValue> search_bodies(Database& db, const BodySearch& search) {
  if (search.limit == 0) return json::OrderedValue::array();
  // Newest first needs no sort when the rows' ids follow their storing time:
  // walking the index backwards stops after `limit` hits instead of joining
  // and sorting every match.
  const bool walk = search.by_date && fts_rows_in_stored_order(db);
  std::string sql = "SELECT f.account_id, f.folder, f.uid, snippet(bodies_fts, 3, '‹', '›', '…', 20), b.headers_json, "
                    "b.fetched_at IS NULL FROM bodies_fts f LEFT JOIN bodies b ON b.account_id = f.account_id AND "
                    "b.folder = f.folder AND b.uid = f.uid WHERE bodies_fts MATCH ?1";
  int next = append_filters(sql, search, "f.");
  if (walk) {
    sql += " ORDER BY f.rowid DESC";
  } else {
    sql += search.by_date ? " ORDER BY b.fetched_at DESC, f.rowid DESC" : " ORDER BY rank";
    sql += " LIMIT ?" + std::to_string(next);
  }
  auto st = db.prepare(sql);
  if (!st) return error(st.error());
  bind_filters(*st, search);
  if (!walk) st->bind(next, search.limit);

  const auto wanted = static_cast<size_t>(search.limit);  // a negative limit wraps to no limit
  json::OrderedValue hits = json::OrderedValue::array();
  // Hits whose body is gone sort after all others (their time is NULL).
  json::OrderedValue bodiless = json::OrderedValue::array();
  while (hits.size() < wanted) {
    auto row = st->step();
    if (!row) return error(row.error());
    if (*row == Step::Done) break;
    json::OrderedValue hit;
    hit["account_id"] = st->text(0);
    hit["folder"] = st->text(1);
    hit["uid"] = st->text(2);
    hit["snippet"] = st->text(3);
    json::OrderedValue fields = hit_header_fields(st->opt_text(4));
    for (auto& field : fields.items()) hit[field.key()] = std::move(field.value());
    const bool deferred = walk && st->int64(5) != 0;
    if (!deferred) {
      hits.push_back(std::move(hit));
    } else if (bodiless.size() < wanted) {
      bodiless.push_back(std::move(hit));
    }
  }
  for (auto& hit : bodiless) {
    if (hits.size() >= wanted) break;
    hits.push_back(std::move(hit));
  }
  return hits;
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
