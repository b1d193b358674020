/*
 * Answers a search from the cached mail index. The options text is read through two field tables,
 * the filter table nested in the option table by `read_filters`. The folders are then scanned for
 * entries that pass the filters and contain the query, and the hits are sorted, cut to one page
 * and written as JSON. Hits are held as pointers into the store, so the store must not change
 * until the text is written.
 */
#include "email/search.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/json/record.hpp"
#include "utils/json_text.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"

namespace norva::engine {

namespace {

using json::Presence;
using json::Source;

// An unset member puts no condition on the entry, while a set `false` does: `read` = false keeps
// unread mail only.
struct SearchFilters {
  std::optional<bool> read;
  std::optional<bool> flagged;
  std::optional<bool> hasAttachment;
  std::optional<std::vector<std::string>> attachmentExtensions;
  std::optional<std::vector<std::string>> labels;
  std::optional<double> dateFrom;
  std::optional<double> dateTo;
};

struct SearchOptions {
  std::optional<std::string> folder;
  std::optional<std::string> query;
  std::optional<SearchFilters> filters;
  std::optional<std::string> sortField;
  std::optional<std::string> sortOrder;
  std::optional<uint64_t> limit;
  std::optional<uint64_t> offset;
};

bool read_opt_list(Source& s, std::optional<std::vector<std::string>>& out) {
  return json::read_optional<std::vector<std::string>>(s, out, json::read_str_list);
}

bool read_opt_f64(Source& s, std::optional<double>& out) { return json::read_optional<double>(s, out, json::read_f64); }

constexpr json::Field<SearchFilters> kFilterFields[] = {
    {"read", Presence::Optional, [](Source& s, SearchFilters& f) { return json::read_opt_bool(s, f.read); }},
    {"flagged", Presence::Optional, [](Source& s, SearchFilters& f) { return json::read_opt_bool(s, f.flagged); }},
    {"hasAttachment", Presence::Optional,
     [](Source& s, SearchFilters& f) { return json::read_opt_bool(s, f.hasAttachment); }},
    {"attachmentExtensions", Presence::Optional,
     [](Source& s, SearchFilters& f) { return read_opt_list(s, f.attachmentExtensions); }},
    {"labels", Presence::Optional, [](Source& s, SearchFilters& f) { return read_opt_list(s, f.labels); }},
    {"dateFrom", Presence::Optional, [](Source& s, SearchFilters& f) { return read_opt_f64(s, f.dateFrom); }},
    {"dateTo", Presence::Optional, [](Source& s, SearchFilters& f) { return read_opt_f64(s, f.dateTo); }},
};
// The element count in the text is written by hand, so a field added to the table means changing
// it here too.
constexpr json::RecordSpec<SearchFilters> kFilterSpec{"struct SearchFilters", "struct SearchFilters with 7 elements",
                                                      kFilterFields};

bool read_filters(Source& s, SearchFilters& out) { return json::read_record(s, kFilterSpec, out); }

constexpr json::Field<SearchOptions> kOptionFields[] = {
    {"folder", Presence::Optional, [](Source& s, SearchOptions& o) { return json::read_opt_str(s, o.folder); }},
    {"query", Presence::Optional, [](Source& s, SearchOptions& o) { return json::read_opt_str(s, o.query); }},
    {"filters", Presence::Optional,
     [](Source& s, SearchOptions& o) { return json::read_optional<SearchFilters>(s, o.filters, read_filters); }},
    {"sortField", Presence::Optional, [](Source& s, SearchOptions& o) { return json::read_opt_str(s, o.sortField); }},
    {"sortOrder", Presence::Optional, [](Source& s, SearchOptions& o) { return json::read_opt_str(s, o.sortOrder); }},
    {"limit", Presence::Optional, [](Source& s, SearchOptions& o) { return json::read_opt_u64(s, o.limit); }},
    {"offset", Presence::Optional, [](Source& s, SearchOptions& o) { return json::read_opt_u64(s, o.offset); }},
};
constexpr json::RecordSpec<SearchOptions> kOptionSpec{"struct SearchOptions", "struct SearchOptions with 7 elements",
                                                      kOptionFields};

bool read_options(Source& s, SearchOptions& out) { return json::read_record(s, kOptionSpec, out); }

// One common element is enough. An empty list on either side gives false, so callers must test for
// an empty `wanted` first if that is to mean "no condition". The folding covers ASCII letters
// only: "PDF" finds "pdf".
bool any_in(const std::vector<std::string>& wanted, const std::vector<std::string>& have, bool ignore_ascii_case) {
  for (const auto& w : wanted) {
    for (const auto& h : have) {
      if (ignore_ascii_case ? ascii_lower(w) == ascii_lower(h) : w == h) return true;
    }
  }
  return false;
}

// The conditions are joined by "and"; within a list one hit is enough, so labels A and B keep mail
// that has either.
bool passes(const SearchFilters& f, const EmailIndex& e) {
  if (f.read && e.read != *f.read) return false;
  if (f.flagged && e.flagged != *f.flagged) return false;
  if (f.hasAttachment && e.hasAttachment != *f.hasAttachment) return false;
  // An empty list counts as no filter; passed on to `any_in` it would reject every entry. With a
  // real list, an entry without recorded extensions fails.
  if (f.attachmentExtensions && !f.attachmentExtensions->empty()) {
    if (!e.attachmentExts || !any_in(*f.attachmentExtensions, *e.attachmentExts, true)) return false;
  }
  // Labels, unlike extensions, must match in case as well.
  if (f.labels && !f.labels->empty() && !any_in(*f.labels, e.labels, false)) return false;
  // Both bounds are inclusive and are compared with the entry's date as they are, so they must be
  // in the same unit.
  if (f.dateFrom && e.date < *f.dateFrom) return false;
  if (f.dateTo && e.date > *f.dateTo) return false;
  return true;
}

// `q` is already lower case; the fields are lowered only as far as needed.
bool matches_query(const std::string& q, const EmailIndex& e) {
  if (q.empty()) return true;
  // The body and attachment texts come last because each is lowered in full per entry; they are
  // reached only when no field before them matched.
  return contains(e.subjectLower, q) || contains(e.fromEmail, q) || contains(to_lower(e.from), q) ||
         contains(to_lower(e.to), q) || (e.bodyText && contains(to_lower(*e.bodyText), q)) ||
         (e.attachmentText && contains(to_lower(*e.attachmentText), q));
}

// Orders two entries by the sort key: negative, zero or positive.
using Compare = int (*)(const EmailIndex&, const EmailIndex&);

int by_date(const EmailIndex& a, const EmailIndex& b) {
  // Values that do not compare (not-a-number) count as equal.
  return a.date < b.date ? -1 : b.date < a.date ? 1 : 0;
}
int by_from(const EmailIndex& a, const EmailIndex& b) { return a.fromEmail.compare(b.fromEmail); }
int by_subject(const EmailIndex& a, const EmailIndex& b) { return a.subjectLower.compare(b.subjectLower); }
// Compared rather than subtracted, so that a large difference cannot wrap into the wrong sign.
int by_size(const EmailIndex& a, const EmailIndex& b) { return a.size < b.size ? -1 : a.size > b.size ? 1 : 0; }

// The names must match exactly; an unset or unknown field, "From" included, sorts by date.
Compare compare_for(const std::optional<std::string>& field) {
  if (field == "from") return by_from;
  if (field == "subject") return by_subject;
  if (field == "size") return by_size;
  return by_date;
}

}  // namespace

std::string search_store(const CacheStore& store, std::string_view options_json) {
  SearchOptions options;
  // When the read fails, the default options stay in place: no folder, no filters, no query and no
  // paging.
  if (auto read = json::read_text<SearchOptions>(options_json, read_options)) options = std::move(*read);

  std::vector<const EmailIndex*> matches;
  // Lowered once here, because `matches_query` expects a query already in lower case.
  const std::string q = to_lower(options.query.value_or(std::string()));
  auto scan = [&](const FolderStore& folder) {
    for (const auto& [uid, entry] : folder.emails) {
      if (options.filters && !passes(*options.filters, entry)) continue;
      if (matches_query(q, entry)) matches.push_back(&entry);
    }
  };
  // A folder name the store does not have gives an empty result, not a search of all folders.
  if (options.folder) {
    if (const auto it = store.folders.find(*options.folder); it != store.folders.end()) scan(it->second);
  } else {
    for (const auto& [name, folder] : store.folders) scan(folder);
  }

  const Compare compare = compare_for(options.sortField);
  // Only a missing order or exactly "desc" sorts downwards; other texts sort upwards.
  const bool descending = !options.sortOrder || *options.sortOrder == "desc";
  // Equal entries keep their scan order in both directions, since descending turns the test round
  // instead of reversing the list. Paging relies on that order being repeatable from one call to
  // the next.
  std::stable_sort(matches.begin(), matches.end(), [&](const EmailIndex* a, const EmailIndex* b) {
    const int c = compare(*a, *b);
    return descending ? c > 0 : c < 0;
  });

  const uint64_t total = matches.size();
  // An offset past the end is pulled back to the end: offset 50 with 20 matches begins at 20 and
  // gives an empty page.
  const uint64_t begin = std::min<uint64_t>(options.offset.value_or(0), total);
  // The limit is cut to what is left before it is added, so a huge limit cannot overflow the sum.
  // With 20 matches, offset 15 and limit 10 the end is 15 + min(10, 5) = 20.
  const uint64_t end = options.limit ? begin + std::min<uint64_t>(*options.limit, total - begin) : total;

  std::string out;
  JsonText w(out);
  w.begin_object().key("results").begin_array();
  for (uint64_t i = begin; i < end; ++i) write_email_index(w, *matches[i]);
  // The total counts the matches before paging, so a caller can tell whether more pages follow.
  w.end_array().key("total").number(total).end_object();
  return out;
}

}  // namespace norva::engine
