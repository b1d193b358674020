/*
 * Checks full-text search over stored message bodies, partly against fixed answers and partly
 * against one plain SQL query. The header tests hand JSON text straight to the field builder. The
 * others store bodies through the fixture's store, or write rows with raw SQL, then search and
 * compare uids, snippets or counts. The fixture's clock variable gives the fetch time of the next
 * body stored, so it is set before the call. Several tests select bob and then alice again,
 * because that makes the store open her database anew and purge rows left without a body.
 */
#include "offline/body_search.hpp"
#include "offline/hit_headers.hpp"

#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

using std::nullopt;

// The fields a hit gets from its stored headers, as text.
std::string header_fields_text(const std::optional<std::string>& headers_json) {
  json::OrderedValue fields = json::OrderedValue::object();
  add_hit_header_fields(fields, headers_json);
  return json::to_text(fields);
}

class Search : public OfflineFixture {
 protected:
  void put(const std::string& account, const std::string& folder, const std::string& uid, const std::string& text,
           std::optional<std::string> headers = nullopt) {
    auto done = offline_body_put(store, account, folder, uid, nullopt, text, nullopt, headers);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  // An error becomes a one-element list holding its message. It then shows up in a failed
  // comparison, and the FTS5 query test reads the message from there.
  std::vector<std::string> uids(const Result<json::OrderedValue>& hits) {
    std::vector<std::string> out;
    if (!hits.ok()) return {hits.error()};
    for (const auto& hit : *hits) out.push_back(hit["uid"]);
    return out;
  }
};

// Two outcomes are told apart: a header that cannot be used becomes null by itself, while a text
// whose headers cannot be read as an object is handed over whole in headersJson.
TEST(SearchHit, HeaderFieldsFromHeadersJson) {
  struct Case {
    std::optional<std::string> headers;
    std::string fields;
  };
  const std::string all_null =
      R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":null})";
  // Names are matched with their case: Subject is 5, not a string, and the lower-case subject is
  // another key, so the field stays null. attachmentsJson is JSON written as text, so a null list
  // gives the string "null". Flat headers still let the attachments through, next to the raw text.
  const Case cases[] = {
      {nullopt, all_null},
      {R"({"headers":{"Subject":"Hi","From":"a@x","To":"b@x","Cc":"c@x","Date":"Mon"},"attachments":[{"name":"f"}]})",
       R"({"subject":"Hi","fromH":"a@x","toH":"b@x","ccH":"c@x","dateH":"Mon","attachmentsJson":"[{\"name\":\"f\"}]","headersJson":null})"},
      {R"({"headers":{"Subject":5,"subject":"lower","From":null},"attachments":null})",
       R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":"null","headersJson":null})"},
      {R"({"headers":"flat","attachments":[]})",
       R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":"[]","headersJson":"{\"headers\":\"flat\",\"attachments\":[]}"})"},
      {"[1]",
       R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":"[1]"})"},
      {"{broken",
       R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":"{broken"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(header_fields_text(c.headers), c.fields) << c.headers.value_or("-");
}

// The fields as the whole document would give them: the last of duplicate
// keys counts, copied values are written as the document writes them, and
// texts nested past 128 levels or followed by more are not read.
TEST(SearchHit, HeaderFieldsAsTheWholeDocumentGivesThem) {
  // The outer object is one level and the arrays under x are the rest, so nested(128) is the
  // object plus 127 arrays. Subject lies near the top and is lost only because the whole text is
  // refused.
  auto nested = [](int containers) {
    return R"({"headers":{"Subject":"s"},"x":)" + std::string(static_cast<size_t>(containers - 1), '[') +
           std::string(static_cast<size_t>(containers - 1), ']') + "}";
  };
  const std::string deepest = nested(128);
  const std::string too_deep = nested(129);
  struct Case {
    std::string headers;
    std::string fields;
  };
  // In the first case the second headers object replaces the first and is not merged with it, so
  // Subject is null. The same holds inside headers: Subject ends as the array ["b"], which is not
  // a string. Copied attachments come out with sorted keys, a before z, and the escaped é as the
  // character itself.
  const Case cases[] = {
      {R"({"headers":{"Subject":"one"},"headers":{"From":"f@x"}})",
       R"({"subject":null,"fromH":"f@x","toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":null})"},
      {R"({"headers":{"Subject":"one"},"headers":[]})",
       R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":"{\"headers\":{\"Subject\":\"one\"},\"headers\":[]}"})"},
      {R"({"headers":{"Subject":"a","To":{"Subject":"inner"},"Subject":["b"],"Cc":"c"}})",
       R"({"subject":null,"fromH":null,"toH":null,"ccH":"c","dateH":null,"attachmentsJson":null,"headersJson":null})"},
      {R"({"attachments":[1],"headers":{},"attachments":[{"z":{"y":1,"b":[]},"a":[true,null,-1,2.5,"\u00e9"]}]})",
       R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":"[{\"a\":[true,null,-1,2.5,\"é\"],\"z\":{\"b\":[],\"y\":1}}]","headersJson":null})"},
      {deepest,
       R"({"subject":"s","fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":null})"},
      {too_deep,
       R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":)" +
           json::to_text(json::OrderedValue(too_deep)) + "}"},
      {R"({"headers":{"Subject":"s"}} x)",
       R"({"subject":null,"fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":"{\"headers\":{\"Subject\":\"s\"}} x"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(header_fields_text(c.headers), c.fields) << c.headers;
}

TEST_F(Search, HitsCarryKeysSnippetAndHeaders) {
  put("acc", "INBOX", "1", "the quick brown fox jumps", R"({"headers":{"Subject":"Fox"}})");
  // The four arguments after the query are account, folder, limit and order.
  auto hits = offline_body_search(store, "fox", nullopt, nullopt, nullopt, nullopt);
  ASSERT_TRUE(hits.ok()) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(
      json::to_text((*hits)[0]),
      R"({"account_id":"acc","folder":"INBOX","uid":"1","snippet":"the quick brown ‹fox› jumps",)"
      R"("subject":"Fox","fromH":null,"toH":null,"ccH":null,"dateH":null,"attachmentsJson":null,"headersJson":null})");
  // Diacritics are folded by the tokenizer.
  put("acc", "INBOX", "2", "Crème brûlée");
  EXPECT_EQ(uids(offline_body_search(store, "creme", nullopt, nullopt, nullopt, nullopt)),
            std::vector<std::string>{"2"});
}

TEST_F(Search, FiltersLimitAndCount) {
  put("a1", "INBOX", "1", "invoice march");
  put("a1", "Sent", "2", "invoice april");
  put("a2", "INBOX", "3", "invoice may");
  struct Case {
    std::optional<std::string> account, folder;
    std::vector<std::string> uids;
  };
  const Case cases[] = {
      {nullopt, nullopt, {"1", "2", "3"}},
      {"a1", nullopt, {"1", "2"}},
      {nullopt, "INBOX", {"1", "3"}},
      {"a1", "INBOX", {"1"}},
      {"nobody", nullopt, {}},
  };
  for (const auto& c : cases) {
    auto found = uids(offline_body_search(store, "invoice", c.account, c.folder, nullopt, nullopt));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.uids);
    EXPECT_EQ(*offline_body_search_count(store, "invoice", c.account, c.folder), static_cast<int64_t>(c.uids.size()));
  }
  // Zero is a real limit and gives an empty answer. A negative one means no limit, as in SQLite's
  // LIMIT, so -1 returns all three matches.
  EXPECT_EQ(offline_body_search(store, "invoice", "a1", "INBOX", 0, nullopt)->size(), 0u);
  EXPECT_EQ(offline_body_search(store, "invoice", nullopt, nullopt, 2, nullopt)->size(), 2u);
  EXPECT_EQ(offline_body_search(store, "invoice", nullopt, nullopt, -1, nullopt)->size(), 3u);
}

TEST_F(Search, OrderByRankOrDate) {
  // The uids say nothing about time: old gets the latest, 30, and new the earliest, 10. The
  // storing order is old, new, mid, which is not the expected answer forwards or backwards.
  now = 30;
  put("a", "f", "old", "apple apple apple apple");
  now = 10;
  put("a", "f", "new", "apple banana cherry date elderberry fig grape");
  now = 20;
  put("a", "f", "mid", "apple banana");
  EXPECT_EQ(uids(offline_body_search(store, "apple", nullopt, nullopt, nullopt, "date")),
            (std::vector<std::string>{"old", "mid", "new"}));
  // By rank old comes first, because all four of its words are apple, and new last, because only
  // one of its seven is.
  for (const std::optional<std::string>& order :
       {std::optional<std::string>(), std::optional<std::string>("DATE"), std::optional<std::string>("rank")}) {
    EXPECT_EQ(uids(offline_body_search(store, "apple", nullopt, nullopt, nullopt, order)).front(), "old");
    EXPECT_EQ(uids(offline_body_search(store, "apple", nullopt, nullopt, nullopt, order)).back(), "new");
  }
}

TEST_F(Search, EvictedBodiesStayFindableUntilTheNextSelection) {
  put("a", "f", "1", "ephemeral", R"({"headers":{"Subject":"gone"}})");
  ASSERT_EQ(*offline_body_evict_lru(store, 1), 9);
  auto hits = offline_body_search(store, "ephemeral", nullopt, nullopt, nullopt, nullopt);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_TRUE((*hits)[0]["subject"].is_null());
  EXPECT_EQ(*offline_body_search_count(store, "ephemeral", nullopt, nullopt), 1);
  // Going through bob is needed: selecting alice while she is current keeps her connection and
  // purges nothing. Opening her database again drops the row without a body, and the count falls
  // from 1 to 0.
  ASSERT_TRUE(offline_set_current_user(store, "bob").ok());
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  EXPECT_EQ(*offline_body_search_count(store, "ephemeral", nullopt, nullopt), 0);
}

TEST_F(Search, StoringABodyAgainReplacesItsRowEvenAfterEviction) {
  put("a", "f", "1", "first words");
  // All 11 bytes of the body are freed but its full-text row stays, so the next store of this key
  // must replace a row that no body stands behind.
  ASSERT_EQ(*offline_body_evict_lru(store, 1), 11);
  put("a", "f", "1", "second words");
  // Keys whose parts run together differently stay apart.
  put("a", "f1", "", "other words");
  put("af", "", "1", "more words");
  EXPECT_EQ(*offline_body_search_count(store, "first", nullopt, nullopt), 0);
  // The keys a/f/1, a/f1/(empty) and af/(empty)/1 all read af1 when simply joined, yet three rows
  // must remain.
  EXPECT_EQ(*offline_body_search_count(store, "words", nullopt, nullopt), 3);
  EXPECT_EQ(uids(offline_body_search(store, "second", nullopt, nullopt, nullopt, nullopt)),
            std::vector<std::string>{"1"});
}

// The store handed out neither of these row ids, so it cannot reach the rows by an id it knows.
// They have to be found by account, folder and uid.
TEST_F(Search, StoringABodyAgainReplacesRowsWrittenWithAnyRowId) {
  sql("INSERT INTO bodies_fts (rowid, account_id, folder, uid, body_text, attachment_names) "
      "VALUES (7, 'a', 'f', '1', 'stale words', '')");
  sql("INSERT INTO bodies_fts (account_id, folder, uid, body_text, attachment_names) "
      "VALUES ('a', 'f', '1', 'older words', '')");
  put("a", "f", "1", "fresh words");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies_fts WHERE uid = '1'"), 1);
  EXPECT_EQ(*offline_body_search_count(store, "stale OR older", nullopt, nullopt), 0);
  // Deleting, unlike evicting, takes the full-text row away at once.
  ASSERT_TRUE(offline_body_delete(store, "a", "f", "1").ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM bodies_fts"), 0);
}

// Whichever way the store finds them, the hits are exactly what one sort of
// every match in SQL answers.
class AsTheSort : public Search {
 protected:
  // The yardstick for found(): one statement matches, filters, orders and cuts. The LEFT JOIN
  // keeps hits whose body was evicted; their fetched_at is NULL, which SQLite puts last in
  // descending order. Equal times are settled by the higher row id. A null folder switches its
  // filter off.
  json::OrderedValue sorted(const std::string& query, const std::optional<std::string>& folder, int64_t limit,
                            bool by_date = true) {
    auto rows = with_bodies_db(store, [&](Database& db) -> Result<json::OrderedValue> {
      auto st = db.prepare(
          "SELECT f.account_id, f.folder, f.uid, snippet(bodies_fts, 3, '‹', '›', '…', 20) FROM bodies_fts f "
          "LEFT JOIN bodies b ON b.account_id = f.account_id AND b.folder = f.folder AND b.uid = f.uid "
          "WHERE bodies_fts MATCH ?1 AND (?2 IS NULL OR f.folder = ?2) ORDER BY " +
          std::string(by_date ? "b.fetched_at DESC, f.rowid DESC" : "rank") + " LIMIT ?3");
      if (!st) return error(st.error());
      st->bind(1, query).bind(2, folder).bind(3, limit);
      json::OrderedValue out = json::OrderedValue::array();
      for (;;) {
        auto row = st->step();
        if (!row) return error(row.error());
        if (*row == Step::Done) return out;
        out.push_back(st->text(0) + "/" + st->text(1) + "/" + st->text(2) + " " + st->text(3));
      }
    });
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? *rows : json::OrderedValue();
  }
  json::OrderedValue found(const std::string& query, const std::optional<std::string>& folder, int64_t limit,
                           bool by_date = true) {
    auto hits = offline_body_search(store, query, nullopt, folder, limit,
                                    by_date ? std::optional<std::string>("date") : nullopt);
    EXPECT_TRUE(hits.ok()) << hits.error();
    json::OrderedValue out = json::OrderedValue::array();
    if (!hits.ok()) return out;
    for (const auto& hit : *hits) {
      out.push_back(hit["account_id"].get<std::string>() + "/" + hit["folder"].get<std::string>() + "/" +
                    hit["uid"].get<std::string>() + " " + hit["snippet"].get<std::string>());
    }
    return out;
  }
  // Times that go back and repeat, bodies stored again, evicted, wiped and
  // turned into tombstones.
  void seed() {
    // After all the steps below, common finds 3, 9, 0, 2, 8 and 6 at times 70, 60, 50, 40, 20 and
    // 10; uid 2 moved from 20 to 40 when stored again. The rows of 1 and 7 follow without a time,
    // since their bodies are removed. Uid 4 is deleted and 5 has lost its text.
    const int64_t times[] = {50, 50, 20, 70, 70, 70, 10, 90, 20, 60};
    for (int i = 0; i < 10; ++i) {
      now = times[i];
      put("a", i % 3 ? "INBOX" : "Sent", std::to_string(i), "common word " + std::to_string(i) + (i % 2 ? " odd" : ""));
    }
    now = 40;
    put("a", "INBOX", "2", "common word again");
    ASSERT_TRUE(offline_body_delete(store, "a", "INBOX", "4").ok());
    put("a", "INBOX", "5", "", R"({"tombstone":true})");
    sql("DELETE FROM bodies WHERE uid IN ('7', '1')");  // evicted: their rows stay until the next selection
  }
  void expect_same_answers() {
    for (const char* query : {"common", "odd", "again", "nothing"}) {
      for (const std::optional<std::string>& folder :
           {std::optional<std::string>(), std::optional<std::string>("Sent")}) {
        // With the eight hits that seed() leaves for common, 3 stops among the dated ones and 7
        // falls between the two without a body. 100 and -1 return them all.
        for (int64_t limit : {0, 1, 3, 7, 100, -1}) {
          EXPECT_EQ(found(query, folder, limit), sorted(query, folder, limit))
              << query << " " << folder.value_or("-") << " " << limit;
        }
      }
    }
  }
};

TEST_F(AsTheSort, NewestFirst) {
  seed();
  EXPECT_EQ(count("SELECT stored_order FROM bodies_fts_order"), 1);
  expect_same_answers();
}

TEST_F(AsTheSort, NewestFirstWithRowsOutOfStoringOrder) {
  seed();
  // A row written by hand, then a time that cannot be encoded.
  sql("INSERT INTO bodies (account_id, folder, uid, text_gz, fetched_at) VALUES ('a', 'INBOX', 'h', x'00', 95)");
  // Row id 3 says nothing about the time 95, which is later than any in seed(). By date h must
  // come first, whatever its row id.
  sql("INSERT INTO bodies_fts (rowid, account_id, folder, uid, body_text, attachment_names) "
      "VALUES (3, 'a', 'INBOX', 'h', 'common by hand', '')");
  // With the mark gone, the state of the rows has to be worked out anew when alice's database is
  // next opened, which the trip to bob forces. The same opening purges the rows of 1 and 7.
  sql("DELETE FROM bodies_fts_order");
  ASSERT_TRUE(offline_set_current_user(store, "bob").ok());
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  EXPECT_EQ(count("SELECT stored_order FROM bodies_fts_order"), 0);
  expect_same_answers();

  // An index emptied and filled again from the bodies is in order again.
  sql("DELETE FROM bodies_fts");
  ASSERT_TRUE(offline_body_search_backfill(store).ok());
  EXPECT_EQ(count("SELECT stored_order FROM bodies_fts_order"), 1);
  expect_same_answers();
  // Times before 1970 are negative. Storing at -5 turns the mark back to 0, and the date order
  // must still match the sort.
  now = -5;
  put("a", "INBOX", "neg", "common before the epoch");
  EXPECT_EQ(count("SELECT stored_order FROM bodies_fts_order"), 0);
  expect_same_answers();
}

// Enough matches for ranking by row id ranges side by side, with many equal
// scores across the ranges' borders.
TEST_F(AsTheSort, BestMatchFirstOverManyMatches) {
  sql("BEGIN");
  // i / 3 is whole-number division, so three rows in a row share a time: 0, 1 and 2 get 1000, then
  // 3, 4 and 5 get 1001. Every fifth row goes to Sent, 5000 in all.
  sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 24999) "
      "INSERT INTO bodies (account_id, folder, uid, text_gz, fetched_at, headers_json) "
      "SELECT 'a', CASE WHEN i % 5 = 0 THEN 'Sent' ELSE 'INBOX' END, i, x'00', 1000 + i / 3, "
      "'{\"headers\":{\"Subject\":\"s' || i || '\"}}' FROM n");
  // The row id holds the time above its low 20 bits and uid % 3 within them, which keeps rows of
  // one time apart. Row 7 has time 1002 and remainder 1: 1002 * 1048576 + 1 = 1050673153.
  sql("INSERT INTO bodies_fts (rowid, account_id, folder, uid, body_text, attachment_names) "
      "SELECT (fetched_at << 20) + uid % 3, account_id, folder, uid, "
      "CASE uid % 7 WHEN 0 THEN 'common common word' WHEN 1 THEN 'common word and more words here' "
      "WHEN 2 THEN 'common' ELSE 'common word ' || (uid % 11) END, '' FROM bodies");
  sql("COMMIT");
  for (const std::optional<std::string>& folder : {std::optional<std::string>(), std::optional<std::string>("Sent")}) {
    for (int64_t limit : {1, 500, 30000, -1}) {
      EXPECT_EQ(found("common", folder, limit, false), sorted("common", folder, limit, false))
          << folder.value_or("-") << " " << limit;
    }
  }
  // Both words must occur, so rows holding just common, those where uid % 7 is 2, drop out.
  EXPECT_EQ(found("common word", nullopt, 700, false), sorted("common word", nullopt, 700, false));
}

// Other queries over many matches are ranked by row id ranges side by side;
// each range reads only the hits of its chosen rows.
TEST_F(AsTheSort, BestMatchFirstOverManyMatchesOfOtherQueries) {
  // Writes full-text rows with no bodies behind them, which the LEFT JOIN in sorted() keeps. All
  // 21000 contain match, so the OR with a word found nowhere still matches every row.
  sql("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20999) "
      "INSERT INTO bodies_fts (rowid, account_id, folder, uid, body_text, attachment_names) "
      "SELECT 1000 + i, 'a', 'INBOX', i, CASE i % 4 WHEN 0 THEN 'match match' WHEN 1 THEN 'match and more words' "
      "WHEN 2 THEN 'match' ELSE 'match word ' || (i % 13) END, '' FROM n");
  // The texts have four shapes of 5250 rows each, and rows of one shape score the same. Neither
  // 500 nor 9000 is a multiple of 5250, so both limits cut through a group of equal scores, where
  // the rows chosen must be the sort's.
  for (int64_t limit : {1, 500, 9000}) {
    EXPECT_EQ(found("match OR nothing", nullopt, limit, false), sorted("match OR nothing", nullopt, limit, false))
        << limit;
  }
}

// Words and phrases are scored outside SQL, with row lengths kept beside the
// connection; the answers stay the sort's after every kind of change.
TEST_F(AsTheSort, BestMatchFirstForWordsAndPhrases) {
  const char* words[] = {"alpha", "beta", "gamma", "delta"};
  auto body = [&](int i) {
    std::string text;
    // j * j leaves 0 or 1 modulo 4, so a body mixes just two words. Body 0 is "alpha beta alpha"
    // and body 1 "delta alpha delta alpha". Lengths run from 3 to 19 words, so the row length
    // affects the score.
    for (int j = 0; j < 3 + i % 17; ++j) text += std::string(words[(i * 7 + j * j) % 4]) + " ";
    return text;
  };
  for (int i = 0; i < 300; ++i) {
    now = 1000 + i;
    put("a", "INBOX", std::to_string(i), body(i),
        i % 10 ? nullopt : std::optional<std::string>(R"({"attachments":[{"filename":"alpha.pdf"}]})"));
  }
  auto expect_same = [&](const char* when) {
    // A word given twice, phrases and a word found nowhere are covered too. The last two queries,
    // with OR and a prefix star, are not plain words or phrases but must agree with the sort as
    // well.
    for (const char* query : {"alpha", "alpha beta", "\"alpha beta\"", "beta beta", "gamma \"delta alpha\"", "nothing",
                              "alpha nothing", "alpha OR beta", "alp*"}) {
      for (int64_t limit : {1, 7, 500}) {
        EXPECT_EQ(found(query, nullopt, limit, false), sorted(query, nullopt, limit, false))
            << when << ": " << query << " " << limit;
      }
    }
  };
  expect_same("stored");
  // Rows replaced by plain SQL under the same id, here and on another
  // connection: a length kept from before would be wrong for them.
  auto replace_oldest = [&](const std::string& text) {
    // The id is looked up when the text is built and used in both statements, so the new row takes
    // over the same id with different words.
    const std::string oldest = std::to_string(count("SELECT MIN(rowid) FROM bodies_fts"));
    return "DELETE FROM bodies_fts WHERE rowid = " + oldest +
           "; INSERT INTO bodies_fts (rowid, account_id, folder, uid, body_text, attachment_names) VALUES (" + oldest +
           ", 'a', 'INBOX', 'x', '" + text + "', '')";
  };
  sql(replace_oldest("alpha"));
  expect_same("written by hand");
  for (int i = 0; i < 300; i += 3) put("a", "INBOX", std::to_string(i), body(i + 5) + body(i));
  ASSERT_TRUE(offline_body_delete(store, "a", "INBOX", "4").ok());
  expect_same("stored again");
  {
    auto other = Database::open((root() / "users" / "alice" / "bodies.db").string());
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_TRUE(other->exec(replace_oldest("alpha beta gamma delta alpha beta gamma delta")).ok());
  }
  expect_same("written by another connection");
}

TEST_F(Search, QueryTextGoesToFts5Unchanged) {
  put("a", "f", "1", "alpha beta");
  put("a", "f", "2", "alphabet soup", R"({"attachments":[{"filename":"menu.pdf"}]})");
  struct Case {
    std::string query;
    std::vector<std::string> uids;
  };
  // alphabet is a different word from alpha unless the star asks for a prefix. So alpha NOT beta
  // has only body 1 to consider, and that one contains beta. The name menu is found in the
  // attachment's file name.
  const Case cases[] = {
      {"alpha*", {"1", "2"}},           {"\"alpha beta\"", {"1"}}, {"alpha NOT beta", {}},
      {"attachment_names:menu", {"2"}}, {"beta' OR 1=1 --", {}},
  };
  for (const auto& c : cases) {
    auto found = uids(offline_body_search(store, c.query, nullopt, nullopt, nullopt, nullopt));
    std::sort(found.begin(), found.end());
    if (c.query.find('\'') != std::string::npos) {
      ASSERT_EQ(found.size(), 1u);  // not SQL: FTS5 refuses it
      EXPECT_NE(found[0].find("syntax error"), std::string::npos) << found[0];
      continue;
    }
    EXPECT_EQ(found, c.uids) << c.query;
  }
  auto unbalanced = offline_body_search(store, "\"alpha", nullopt, nullopt, nullopt, nullopt);
  ASSERT_FALSE(unbalanced.ok());
  EXPECT_EQ(unbalanced.error(), "unterminated string");
  EXPECT_EQ(offline_body_search_count(store, "AND", nullopt, nullopt).error(), "fts5: syntax error near \"AND\"");
}

TEST_F(Search, BlankQueryNeedsNoUser) {
  // Without a user there is no database to search, so these calls can succeed only if a blank
  // query is answered first. White space alone counts as blank.
  ASSERT_TRUE(offline_clear_current_user(store).ok());
  EXPECT_EQ(json::to_text(*offline_body_search(store, " \t", nullopt, nullopt, nullopt, nullopt)), "[]");
  EXPECT_EQ(*offline_body_search_count(store, "", nullopt, nullopt), 0);
  EXPECT_EQ(json::to_text(*offline_attachment_text_search(store, "  ", nullopt)), "[]");
}

}  // namespace
}  // namespace norva::offline::testing
