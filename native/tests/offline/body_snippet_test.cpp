// Snippets made outside the index against FTS5's own, row by row, over
// generated bodies that put phrases at the window's edges, overlap them,
// start sentences, fold case and diacritics, and hold long tokens and NUL
// bytes.
#include "offline/body_snippet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "offline/bodies_schema.hpp"
#include "offline/body_query.hpp"

namespace norva::offline::testing {
namespace {

// Draws everything from the generator passed in, so one seed gives the same bodies each time. A
// body can come out empty, since the length may be 0.
std::string generated_body(std::mt19937& rng) {
  static const char* const words[] = {"alpha", "Beta", "gamma",  "ÉTÉ", "été",    "naïve", "to",    "be",
                                      "or",    "not",  "e_mail", "x1",  "日本語", "l'été", "ALPHA", "delta"};
  static const char* const gaps[] = {" ", " ", " ", "  ", ". ", ": ", ".\n", ", ", "\t", "... ", ".", " - ", "\r\n"};
  std::uniform_int_distribution<int> length(0, 70);
  std::uniform_int_distribution<size_t> word(0, std::size(words) - 1);
  std::uniform_int_distribution<size_t> gap(0, std::size(gaps) - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  // Half the bodies are ASCII only, with every kind of ASCII between words.
  const bool ascii = percent(rng) < 50;
  std::uniform_int_distribution<int> ascii_byte(1, 127);
  std::string body = percent(rng) < 10 ? "  " : "";
  const int count = percent(rng) < 5 ? 400 : length(rng);
  for (int i = 0; i < count; ++i) {
    const std::string next = words[word(rng)];
    // The word is dropped, not replaced, so ASCII bodies tend to be shorter than the number drawn.
    if (ascii && std::any_of(next.begin(), next.end(), [](char c) { return (c & 0x80) != 0; })) continue;
    body += next;
    // The random byte runs from 1 to 127, so it may also be a letter or digit that joins two words
    // into one token. NUL is left to the insertion below.
    body += ascii && percent(rng) < 30 ? std::string(1, static_cast<char>(ascii_byte(rng))) : gaps[gap(rng)];
  }
  // One token of 40,000 bytes, with a word the queries look for behind it.
  if (percent(rng) < 3) body += std::string(40000, 'z') + " alpha";
  // The length 7 is required: without it the string would end at the leading NUL and be empty. The
  // middle is a byte position, so outside ASCII bodies the insertion may split a character and
  // leave invalid UTF-8.
  if (percent(rng) < 3) body.insert(body.size() / 2, std::string("\0alpha\0", 7));
  return body;
}

TEST(BodySnippets, AreFts5sOwn) {
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(apply_bodies_schema(*db).ok());
  std::mt19937 rng(7);
  {
    auto insert = db->prepare(
        "INSERT INTO bodies_fts (account_id, folder, uid, body_text, attachment_names) VALUES ('a', 'f', ?1, ?2, ?3)");
    ASSERT_TRUE(insert.ok()) << insert.error();
    for (int i = 0; i < 3000; ++i) {
      // Every fiftieth row can match through its attachment name alone, so the body must also give
      // the right snippet when it holds no match itself.
      insert->bind(1, std::to_string(i)).bind(2, generated_body(rng)).bind(3, std::string(i % 50 ? "" : "alpha.pdf"));
      ASSERT_TRUE(insert->step().ok());
      insert->reset();
    }
    // A body that is NULL, and one that is empty.
    ASSERT_TRUE(db->exec("INSERT INTO bodies_fts (uid, body_text, attachment_names) VALUES ('n', NULL, 'alpha'),"
                         " ('e', '', 'alpha')")
                    .ok());
  }

  const char* queries[] = {
      "alpha",          "alpha beta", "\"alpha beta\"",   "ete",    "\"été été\"", "\"to be or not\"", "be be",
      "x1 gamma delta", "e_mail",     "\"or not to be\"", "日本語", "\"l'été\"",   "\"alpha alpha\""};
  for (const char* query : queries) {
    // Each query must reduce to plain phrases, because the snippet maker works from those and not
    // from the query text.
    auto phrases = plain_phrases(query);
    ASSERT_TRUE(phrases) << query;
    auto snippets = BodySnippets::for_query(*db, *phrases);
    ASSERT_TRUE(snippets) << query;
    // The arguments are the column, counted from 0, the marks around a match, the mark for cut
    // text and the most tokens to show.
    auto st = db->prepare("SELECT body_text, snippet(bodies_fts, 3, '‹', '›', '…', 20) FROM bodies_fts "
                          "WHERE bodies_fts MATCH ?1");
    ASSERT_TRUE(st.ok()) << st.error();
    st->bind(1, std::string(query));
    int rows = 0;
    int differing = 0;
    for (;;) {
      auto row = st->step();
      ASSERT_TRUE(row.ok()) << row.error();
      if (*row == Step::Done) break;
      ++rows;
      const std::string body = st->text(0);
      const std::string ours = snippets->of(body);
      // Every difference is counted, but only the first three are printed; the short circuit
      // leaves the counter alone for equal rows.
      if (ours != st->text(1) && ++differing <= 3) {
        ADD_FAILURE() << query << "\nbody: " << body.substr(0, 600) << "\nfts5: " << st->text(1) << "\nours: " << ours;
      }
    }
    EXPECT_EQ(differing, 0) << query << " (" << rows << " rows)";
    // Without this a query that matched nothing would pass with no comparison made.
    EXPECT_GT(rows, 0) << query;
  }
}

TEST(BodySnippets, NeedEveryPhraseToHoldAToken) {
  auto db = Database::open(":memory:");
  ASSERT_TRUE(db.ok()) << db.error();
  ASSERT_TRUE(apply_bodies_schema(*db).ok());
  // "..." holds only separators and yields no token, so the whole query is refused even though its
  // other phrase is usable.
  EXPECT_FALSE(BodySnippets::for_query(*db, {"alpha", "..."}));
  EXPECT_TRUE(BodySnippets::for_query(*db, {"alpha", "x"}));
}

}  // namespace
}  // namespace norva::offline::testing
