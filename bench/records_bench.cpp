// Writing message lists with the value builder, and strict reading of a
// stored attachment list next to nlohmann's own parser on the same text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/value.hpp"
#include "core/records/imap_listing.hpp"
#include "core/records/parsed_message.hpp"

namespace {

using namespace norva::records;

// Builds a repeatable list whose rows differ in shape, so the writer meets optional fields both
// filled and empty. Of 10,000 rows, 3,334 have a cc and 2,500 have attachments.
std::vector<MessageSummary> message_list(size_t count) {
  std::vector<MessageSummary> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    MessageSummary m;
    m.uid = std::to_string(100000 + i);
    m.mailbox = "INBOX";
    // The inner quotes force escapes and the dash is multi-byte UTF-8, so the writer cannot copy
    // the subject through as plain ASCII.
    m.subject = "Re: Quarterly report \"draft " + std::to_string(i) + "\" — numbers";
    m.from = {{"Ann Lee", "ann.lee@example.org"}};
    m.to = {{"Team", "team@example.org"}, {"", "bob@example.org"}};
    if (i % 3 == 0) m.cc = {{"Carol", "carol@example.org"}};
    m.date = "Tue, 5 Mar 2024 09:07:00 +0100";
    m.flags = i % 2 ? std::vector<std::string>{"Seen"} : std::vector<std::string>{"Seen", "Flagged"};
    m.size = 20000 + i * 7;
    m.has_attachments = i % 4 == 0;
    list.push_back(std::move(m));
  }
  return list;
}

void BM_WriteMessageSummaries(benchmark::State& state) {
  const auto list = message_list(10000);
  size_t bytes = 0;
  for (auto _ : state) {
    // Both steps are timed: building the JSON value from the records and turning it into text.
    std::string text = norva::json::to_text(message_summary_to_json(list));
    // The list does not change, so the last size times the iteration count is the total written.
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_WriteMessageSummaries)->Unit(benchmark::kMillisecond);

// About 1 MB of `attachments_json`: plain and inline parts, and attached
// messages with bodies that need escapes.
const std::string& attachments_text() {
  // Built on first use and then shared, so both reading benchmarks parse exactly the same text.
  static const std::string text = [] {
    std::vector<AttachmentInfo> list;
    size_t stored_size = 0;
    for (size_t i = 0; stored_size < (1u << 20); ++i) {
      AttachmentInfo a;
      a.id = std::to_string(i);
      a.filename = "Scan " + std::to_string(i) + " (Müller).pdf";
      a.content_type = "application/pdf";
      a.size = 123456789 + i;
      // Rows 1, 6, 11 and so on are inline parts. The next condition takes rows 3, 10, 17 and so
      // on; the two first meet at row 31, which is an inline attached message.
      if (i % 5 == 1) {
        a.content_id = "part" + std::to_string(i) + "@example.org";
        a.inline_ = true;
      }
      if (i % 7 == 3) {
        a.content_type = "message/rfc822";
        a.inner_email = InnerEmail{"Fwd: \"Budget\"",
                                   "Ann Lee <ann@example.org>",
                                   "bob@example.org",
                                   "",
                                   "2024-03-05T09:07:00+01:00",
                                   "<p>Hello\tthere</p>\n<p>See attached.</p>",
                                   "Hello\tthere\nSee attached.\n",
                                   {}};
      }
      // Each entry is measured as a list of its own, which avoids writing the whole growing list
      // again per step. The brackets counted each time make the sum an estimate of the final size.
      // This must come before the move below, which empties `a`.
      stored_size += write_attachment_list_json({a}).size();
      list.push_back(std::move(a));
    }
    return write_attachment_list_json(list);
  }();
  return text;
}

void BM_ReadAttachmentsJsonStrict(benchmark::State& state) {
  const std::string& text = attachments_text();
  for (auto _ : state) {
    auto list = deserialize_attachment_info_list(text);
    if (!list.ok()) state.SkipWithError(list.error().c_str());
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadAttachmentsJsonStrict)->Unit(benchmark::kMillisecond);

void BM_ReadAttachmentsJsonNlohmannParse(benchmark::State& state) {
  const std::string& text = attachments_text();
  for (auto _ : state) {
    // The null callback keeps every element, and `false` turns exceptions off: bad text yields a
    // discarded value, which the next line checks.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) state.SkipWithError("nlohmann could not parse the text");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadAttachmentsJsonNlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace
