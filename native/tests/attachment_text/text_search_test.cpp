// The full search of the attachment text index: folder and file type
// filters, snippets, the message's headers, limits and query errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "attachment_text/ascii.hpp"
#include "attachment_text/support/documents.hpp"
#include "index_fixture.hpp"

namespace norva::attachment_text::testing {
namespace {

using std::nullopt;
using Texts = std::vector<std::string>;

// Works on the fixture's store: index() writes an attachment and runs the batch that extracts its
// text, then hits() or hit_set() turns the answer into text that one comparison can check. A test
// that adds rows with put() must run the batch itself before it searches.
class TextSearch : public IndexFixture {
 protected:
  // Stores and indexes one attachment: a PDF or word processing document
  // when its name says so, else plain text.
  void index(const std::string& uid, const std::string& folder, const std::string& filename, const std::string& text) {
    const std::string name = ascii_lower(filename);
    std::string bytes = text;
    if (name.ends_with(".pdf")) bytes = norva::testing::draw_pdf({text});
    if (name.ends_with(".docx")) {
      bytes = norva::testing::build_zip({{"word/document.xml", norva::testing::docx_document_xml({text})}});
    }
    // The type stays text/plain for PDF and docx bytes too, so finding their text can't depend on
    // a type that fits.
    put(uid, filename, "text/plain", bytes, folder);
    auto report = offline_attachment_text_process_batch(store, 100);
    // A failed assertion here leaves index() but not the test that called it, which then searches
    // without this attachment's text.
    ASSERT_TRUE(report.ok()) << report.error();
  }

  // "folder/uid" of each hit, in order; or the error text.
  std::string hits(const std::string& query, std::optional<Texts> folders = nullopt,
                   std::optional<Texts> extensions = nullopt, std::optional<int64_t> limit = nullopt) {
    // The limit comes before the filters in this call, but last in hits().
    auto found = offline_attachment_text_search_full(store, query, limit, folders, extensions);
    if (!found) return "error: " + found.error();
    std::string out;
    for (const auto& hit : *found) {
      out += (out.empty() ? "" : " ") + hit["folder"].get<std::string>() + "/" + hit["uid"].get<std::string>();
    }
    return out;
  }

  // The hits as a sorted list (hits of equal rank come in no fixed order).
  Texts hit_set(const std::string& query, std::optional<Texts> folders = nullopt,
                std::optional<Texts> extensions = nullopt) {
    Texts out;
    // Splitting at white space works because no folder in these tests has a space in its name. An
    // error text is split the same way, so a failed query gives a wrong list and not an empty one.
    std::istringstream words(hits(query, std::move(folders), std::move(extensions)));
    for (std::string word; words >> word;) out.push_back(word);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(TextSearch, FolderFiltersMatchTheFolderOrAPathEndingInIt) {
  // Near misses surround the wanted folders: "MyArchive" ends in the name without a slash before
  // it, "Archive/Old" and "INBOX/Sub" start with it, and "x/OldXMail" would match "Old_Mail" if
  // the underscore stood for any character.
  const std::pair<std::string, std::string> folders[] = {
      {"1", "INBOX"},    {"2", "Projects/Archive"}, {"3", "MyArchive"}, {"4", "Archive/Old"}, {"5", "Sent"},
      {"6", "Old_Mail"}, {"7", "x/OldXMail"},       {"8", "Archive"},   {"9", "INBOX/Sub"},
  };
  for (const auto& [uid, folder] : folders) index(uid, folder, "n.txt", "needle");
  EXPECT_EQ(hit_set("needle", Texts{"INBOX", "Archive"}), (Texts{"Archive/8", "INBOX/1", "Projects/Archive/2"}));
  // "_" in a name is a character, not a wildcard.
  EXPECT_EQ(hit_set("needle", Texts{"Old_Mail"}), Texts{"Old_Mail/6"});
  // An empty list filters nothing.
  EXPECT_EQ(hit_set("needle", Texts{}).size(), 9u);
}

TEST_F(TextSearch, ExtensionFiltersTakeAnyCaseAndDropDotsAndSpace) {
  index("1", "INBOX", "Report.PDF", "needle");
  index("2", "INBOX", "memo.docx", "needle");
  index("3", "INBOX", "notes.txt", "needle");
  // The whole name is "pdf" with no dot, so this file has no extension and the "pdf" filters must
  // pass it over.
  index("4", "INBOX", "pdf", "needle");
  index("5", "Sent", "scan.pdf", "needle");
  index("6", "INBOX", "a_b.t_t", "needle");
  index("7", "INBOX", "aXb.tXt", "needle");
  struct Case {
    Texts extensions;
    std::optional<Texts> folders;
    Texts found;
  };
  // " .PDF" comes down to "pdf" and finds uids 1 and 5. In the last case both entries come down to
  // nothing, which filters as an empty list does, so all seven files are found.
  const Case cases[] = {
      {{" .PDF", "docx"}, nullopt, {"INBOX/1", "INBOX/2", "Sent/5"}},
      {{"..pdf"}, Texts{"INBOX"}, {"INBOX/1"}},
      {{"DOCX"}, nullopt, {"INBOX/2"}},
      {{"t_t"}, nullopt, {"INBOX/6"}},
      {{" ", "."}, nullopt, {"INBOX/1", "INBOX/2", "INBOX/3", "INBOX/4", "INBOX/6", "INBOX/7", "Sent/5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(hit_set("needle", c.folders, c.extensions), c.found);
}

TEST_F(TextSearch, HitsCarrySnippetAndHeadersBestFirst) {
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "filler" + std::to_string(i) + " ";
  long_text += "needle";
  for (int i = 30; i < 60; ++i) long_text += " filler" + std::to_string(i);
  index("1", "INBOX", "long.txt", long_text);
  // Three matches in three words outrank one match in 61, so uid 2 comes first though it was
  // stored last.
  index("2", "INBOX", "dense.txt", "needle needle needle");
  ASSERT_TRUE(offline::offline_body_put(store, "acc", "INBOX", "2", nullopt, "body", nullopt,
                                        std::string(R"({"subject":"Plans"})"))
                  .ok());

  auto found = offline_attachment_text_search_full(store, "needle", nullopt, nullopt, nullopt);
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(json::to_text((*found)[0]),
            R"({"account_id":"acc","folder":"INBOX","uid":"2","part_id":"2","filename":"dense.txt",)"
            R"("snippet":"‹needle› ‹needle› ‹needle›","headers_json":"{\"subject\":\"Plans\"}"})");
  const json::OrderedValue& cut = (*found)[1];
  EXPECT_TRUE(cut["headers_json"].is_null());
  const std::string snippet = cut["snippet"];
  EXPECT_EQ(snippet.rfind("…", 0), 0u) << snippet;
  EXPECT_NE(snippet.find("‹needle›"), std::string::npos) << snippet;
  EXPECT_EQ(snippet.substr(snippet.size() - std::string("…").size()), "…") << snippet;
  // Nineteen spaces part twenty words, the most a snippet may hold here.
  EXPECT_LE(std::count(snippet.begin(), snippet.end(), ' '), 19) << snippet;
}

TEST_F(TextSearch, LimitsBlankQueriesAndQueryErrors) {
  // put() alone leaves the rows for the batches below: at 100 a round, 205 attachments need three.
  for (int i = 0; i < 205; ++i) put(std::to_string(i), "n.txt", nullopt, "common words");
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(offline_attachment_text_process_batch(store, 100).ok());
  auto count_hits = [&](std::optional<int64_t> limit) {
    auto found = offline_attachment_text_search_full(store, "common", limit, nullopt, nullopt);
    return found ? static_cast<int64_t>(found->size()) : -1;
  };
  EXPECT_EQ(count_hits(nullopt), 200);
  EXPECT_EQ(count_hits(3), 3);

  EXPECT_EQ(hits("\"common"), "error: unterminated string");
  EXPECT_EQ(hits("common AND"), "error: fts5: syntax error near \"\"");
  // A blank query never reaches the database, not even to open it.
  ASSERT_TRUE(offline::offline_clear_current_user(store).ok());
  EXPECT_EQ(hits(" \t\n"), "");
  // With no current user a query that has words fails, which shows that the blank one above
  // returned early. Clearing the user has to come last, since the searches before it need one.
  EXPECT_EQ(hits("common"), std::string("error: ") + offline::kNoCurrentUserText);
}

TEST_F(TextSearch, UnreadableIndexRowsAreSkipped) {
  index("1", "INBOX", "n.txt", "needle");
  // The row goes straight into the index with a NULL account. Its text matches, so the search
  // meets it and must still return the good hit rather than an error.
  sql("INSERT INTO attachment_text_fts (account_id, folder, uid, part_id, filename, text) "
      "VALUES (NULL, 'INBOX', '9', '2', 'x.txt', 'needle')");
  EXPECT_EQ(hits("needle"), "INBOX/1");
}

}  // namespace
}  // namespace norva::attachment_text::testing
