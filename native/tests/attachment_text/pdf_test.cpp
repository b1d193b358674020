/*
 * Checks PDF extraction on documents that cairo draws during the test, with variants that are
 * encrypted or cut short. Most cases go through run_extractors to see the final status, while one
 * test calls pdf_document_text directly to see the error text behind it. The last test runs PDF
 * and DOCX extraction on several threads and compares with a result taken beforehand on one.
 */
#include "attachment_text/pdf.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "attachment_text/extractors.hpp"
#include "attachment_text/support/documents.hpp"

namespace norva::attachment_text {
namespace {

using testing::draw_pdf;

TEST(PdfText, StatusesOfDrawnDocuments) {
  const std::string text_pdf = draw_pdf({"Quarterly report\nSecond line", "", "Last page"});
  std::vector<std::string> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back("Page number " + std::to_string(i));
  const std::string hundred_pdf = draw_pdf(hundred);
  struct Case {
    std::string name, bytes;
    TextStatus status;
    std::vector<std::string> words;
  };
  // "Page number 1\n" ends in a line break so that pages 10 and 100 cannot satisfy it. A page of
  // spaces counts as blank. With an empty user password the file is encrypted but opens without
  // asking, so its text is read. The damaged one keeps only its first third and loses the
  // cross-reference data at its end.
  const Case cases[] = {
      {"text", text_pdf, TextStatus::Ok, {"Quarterly report", "Second line", "Last page"}},
      {"blank pages", draw_pdf({"", "   "}), TextStatus::Empty, {}},
      {"hundred pages", hundred_pdf, TextStatus::Ok, {"Page number 1\n", "Page number 57", "Page number 100"}},
      {"user password", testing::encrypt_pdf(text_pdf, "user-secret"), TextStatus::Encrypted, {}},
      {"owner password only", testing::encrypt_pdf(text_pdf, ""), TextStatus::Ok, {"Quarterly report"}},
      {"damaged", text_pdf.substr(0, text_pdf.size() / 3), TextStatus::Error, {}},
      {"not a PDF", "%PDF-1.7\n", TextStatus::Error, {}},
  };
  for (const Case& c : cases) {
    const ExtractedText result = run_extractors(c.bytes, "application/pdf", "");
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.extractor, "pdf") << c.name;
    EXPECT_FALSE(result.pages.has_value());
    if (c.status != TextStatus::Ok) {
      EXPECT_EQ(result.text, "") << c.name;
    }
    for (const std::string& word : c.words) EXPECT_NE(result.text.find(word), std::string::npos) << c.name << word;
  }
}

// A locked and a damaged document both fail, and only the wording of the error tells them apart.
TEST(PdfText, LockedDocumentsSayPasswordAndDamagedOnesDoNot) {
  const std::string pdf = draw_pdf({"Secret"});
  auto locked = pdf_document_text(testing::encrypt_pdf(pdf, "user-secret"));
  ASSERT_FALSE(locked.ok());
  EXPECT_NE(locked.error().find("password"), std::string::npos);
  auto damaged = pdf_document_text(pdf.substr(0, 40));
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().find("password"), std::string::npos);
  EXPECT_EQ(damaged.error().find("encrypt"), std::string::npos);
  // Text comes back exactly as poppler gives it, not trimmed.
  auto text = pdf_document_text(pdf);
  ASSERT_TRUE(text.ok());
  // pdf_to_text has to pass the text on unchanged, trailing white space included.
  EXPECT_EQ(pdf_to_text(pdf)->text, *text);
}

TEST(PdfText, ParallelExtractionsGiveWhatOneAtATimeGives) {
  const std::string pdf = draw_pdf({"Parallel one", "Parallel two"});
  const std::string docx = testing::build_zip({{"word/document.xml", testing::docx_document_xml({"zip", "text"})}});
  // Taken before any thread starts, so it serves as the single-threaded reference.
  const std::string expected_pdf = run_extractors(pdf, "application/pdf", "").text;
  ASSERT_NE(expected_pdf.find("Parallel two"), std::string::npos);
  std::vector<std::thread> threads;
  // Sized in advance, with one element per thread, so the threads count without a lock and nothing
  // is moved under them.
  std::vector<int> mismatches(4, 0);
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        if (run_extractors(pdf, "application/pdf", "").text != expected_pdf) ++mismatches[t];
        if (run_extractors(docx, "", "a.docx").text != "zip text") ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace norva::attachment_text
