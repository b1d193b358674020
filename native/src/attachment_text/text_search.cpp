/*
 * Builds one FTS5 query whose text varies with the filters and turns its rows into JSON. Filter
 * values never enter the SQL text: each is put in a list and named there by a numbered parameter,
 * and the list is bound after the statement is prepared. Folders are ORed together, extensions
 * likewise, and the two groups are ANDed with the match.
 */
#include "attachment_text/text_search.hpp"

#include "attachment_text/ascii.hpp"
#include "core/white_space.hpp"
#include "offline/attachments.hpp"

namespace norva::attachment_text {

namespace {

// Names may hold "%" and "_": they are matched as written, not as wildcards.
std::string like_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash is escaped as well, being the ESCAPE character of the LIKE clauses: "a_b"
    // becomes "a\_b".
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// " AND (a OR b ...)", or nothing for no clause.
std::string any_of(const std::vector<std::string>& clauses) {
  if (clauses.empty()) return "";
  std::string out = " AND (";
  for (size_t i = 0; i < clauses.size(); ++i) out += (i ? " OR " : "") + clauses[i];
  return out + ")";
}

// Trimmed, without leading dots, in ASCII lower case; empty ones dropped.
std::vector<std::string> normalised_extensions(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const std::string& given : extensions) {
    std::string_view ext = trim_white_space(given);
    while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    // " ..PDF" becomes "pdf", while "." leaves nothing and is dropped.
    if (!ext.empty()) out.push_back(ascii_lower(ext));
  }
  return out;
}

json::OrderedValue opt_value(const std::optional<std::string>& s) {
  return s ? json::OrderedValue(*s) : json::OrderedValue(nullptr);
}

}  // namespace

Result<json::OrderedValue> search_attachment_text_full(offline::Database& db, const std::string& query, int64_t limit,
                                                       const TextSearchFilters& filters) {
  // ?1 the query, ?2 the limit, then the filters' texts in clause order.
  std::vector<std::string> texts;
  // The first text stored makes the list one long and gets ?3. Number and text are fixed in the
  // same call, so the order in which calls run does not matter.
  auto parameter = [&texts](std::string text) {
    texts.push_back(std::move(text));
    return "?" + std::to_string(texts.size() + 2);
  };
  std::vector<std::string> folder_clauses;
  for (const std::string& folder : filters.folders) {
    folder_clauses.push_back("(f.folder = " + parameter(folder) + " OR f.folder LIKE " +
                             parameter("%/" + like_escaped(folder)) + " ESCAPE '\\')");
  }
  std::vector<std::string> extension_clauses;
  for (const std::string& ext : normalised_extensions(filters.extensions)) {
    // The name is lowered because the extension already is.
    extension_clauses.push_back("LOWER(f.filename) LIKE " + parameter("%." + like_escaped(ext)) + " ESCAPE '\\'");
  }
  // snippet() counts columns from 0 and here gives at most 20 tokens. The LEFT JOIN keeps hits
  // with no row in bodies, whose headers_json then is null. FTS5's rank sorts the best match first
  // in ascending order.
  auto st = db.prepare("SELECT f.account_id, f.folder, f.uid, f.part_id, f.filename, "
                       "snippet(attachment_text_fts, 5, '‹', '›', '…', 20), b.headers_json FROM attachment_text_fts f "
                       "LEFT JOIN bodies b ON b.account_id = f.account_id AND b.folder = f.folder AND b.uid = f.uid "
                       "WHERE attachment_text_fts MATCH ?1" +
                       any_of(folder_clauses) + any_of(extension_clauses) + " ORDER BY rank LIMIT ?2");
  if (!st) return error(st.error());
  st->bind(1, query).bind(2, limit);
  // Entry 0 goes to ?3, matching the numbers that parameter gave out.
  for (size_t i = 0; i < texts.size(); ++i) st->bind(static_cast<int>(i) + 3, texts[i]);

  auto rows = offline::collect_text_search_rows(*st);
  if (!rows) return error(rows.error());
  json::OrderedValue hits = json::OrderedValue::array();
  for (const auto& row : *rows) {
    json::OrderedValue hit = json::OrderedValue::object();
    hit["account_id"] = row.account_id;
    hit["folder"] = row.folder;
    hit["uid"] = row.uid;
    hit["part_id"] = row.part_id;
    hit["filename"] = row.filename;
    hit["snippet"] = row.snippet;
    hit["headers_json"] = opt_value(row.headers_json);
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace norva::attachment_text
