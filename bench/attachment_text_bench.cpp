// Attachment text extraction: throughput per family on large documents, and
// the peak memory of one extraction for a 20 MiB .docx and for each hostile
// archive (a forged 4 GiB member size, a deflate bomb, an entity bomb, an
// external entity).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "attachment_text/extractors.hpp"
#include "attachment_text/support/documents.hpp"
#include "attachment_text/zip_xml_text.hpp"
#include "support/peak_memory.hpp"

namespace {

using namespace norva::attachment_text;
using norva::testing::ZipMember;

// Pseudo-random lower-case words, so that deflate cannot shrink them much.
std::string words(size_t bytes, unsigned seed) {
  // The generator is seeded by the caller, so the same size and seed give the same text again and
  // documents stay comparable between runs.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::uniform_int_distribution<int> length(2, 10);
  std::string out;
  // The loop can start a last word at bytes - 1 and add ten letters and a space, ending at bytes +
  // 10, so this reserve avoids a reallocation.
  out.reserve(bytes + 16);
  while (out.size() < bytes) {
    for (int n = length(rng); n > 0; --n) out += static_cast<char>(letter(rng));
    out += ' ';
  }
  // Cuts the overshoot, perhaps in the middle of a word, so the result has exactly the requested
  // length.
  out.resize(bytes);
  return out;
}

// Cuts the text every 500 bytes without regard to word ends: 5,000,000 bytes become 10,000
// paragraphs. A size that is no multiple of 500 leaves a shorter last one, and 0 gives an empty
// list.
std::vector<std::string> paragraphs(size_t bytes, unsigned seed) {
  std::vector<std::string> out;
  const std::string text = words(bytes, seed);
  for (size_t at = 0; at < text.size(); at += 500) out.push_back(text.substr(at, 500));
  return out;
}

// The caller builds the document beforehand, so the loop times extraction alone. An empty mime or
// name leaves the extractors to choose by the other one.
void run(benchmark::State& state, const std::string& bytes, std::string_view mime, std::string_view name) {
  for (auto _ : state) {
    ExtractedText result = run_extractors(bytes, mime, name);
    if (result.status != TextStatus::Ok) state.SkipWithError("no text");
    benchmark::DoNotOptimize(result);
  }
  // Throughput counts the bytes of the input document, so for a .docx it is the compressed size
  // and not the text that comes out.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["input_MB"] = static_cast<double>(bytes.size()) / 1e6;
}

void BM_Pdf100Pages(benchmark::State& state) {
  std::vector<std::string> pages;
  for (int page = 0; page < 100; ++page) {
    std::string text;
    for (int line = 0; line < 40; ++line) text += words(80, page * 40 + line) + "\n";
    pages.push_back(text);
  }
  run(state, norva::testing::draw_pdf(pages), "application/pdf", "");
}
BENCHMARK(BM_Pdf100Pages)->Unit(benchmark::kMillisecond);

void BM_Docx5MBText(benchmark::State& state) {
  const std::string docx =
      norva::testing::build_zip({{"word/document.xml", norva::testing::docx_document_xml(paragraphs(5'000'000, 1))}});
  run(state, docx, "", "report.docx");
}
BENCHMARK(BM_Docx5MBText)->Unit(benchmark::kMillisecond);

void BM_Rtf10MB(benchmark::State& state) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0\\fs24 ";
  // Every paragraph is 500 bytes here, so substr(20) is in range: 20 bytes go into a bold group
  // and 480 follow as plain text, 20,000 times.
  for (const std::string& p : paragraphs(10'000'000, 2))
    rtf += "{\\b " + p.substr(0, 20) + "}" + p.substr(20) + "\\par\r\n";
  rtf += "}";
  run(state, rtf, "text/rtf", "");
}
BENCHMARK(BM_Rtf10MB)->Unit(benchmark::kMillisecond);

void BM_Html10MB(benchmark::State& state) {
  // The style and script elements hold content that is not page text, and the script string even
  // contains a tag, so the reader has to deal with both before the body.
  std::string html = "<html><head><style>p { margin: 0 }</style><script>var a = '<p>';</script></head><body>";
  for (const std::string& p : paragraphs(10'000'000, 3))
    html += "<p class=\"x\"><b>" + p.substr(0, 20) + "</b> &amp; " + p.substr(20) + "</p>\n";
  html += "</body></html>";
  run(state, html, "text/html", "");
}
BENCHMARK(BM_Html10MB)->Unit(benchmark::kMillisecond);

void BM_Plain20MiB(benchmark::State& state) { run(state, words(kMaxExtractBytes, 4), "text/plain", ""); }
BENCHMARK(BM_Plain20MiB)->Unit(benchmark::kMillisecond);

// Unlike run, this ignores the result's status, so an input that yields no text still gets its
// memory figure. The counter keeps the value of the last iteration.
void peak(benchmark::State& state, const std::string& bytes, std::string_view name) {
  double extra_mb = 0;
  for (auto _ : state) {
    extra_mb = norva::bench::peak_extra_mb([&] {
      // The result lives inside the measured call, so the extracted text counts towards the peak
      // as well.
      ExtractedText result = run_extractors(bytes, "", name);
      benchmark::DoNotOptimize(result);
    });
  }
  state.counters["input_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["peak_extra_MB"] = extra_mb;
}

void BM_PeakDocx20MiB(benchmark::State& state) {
  // About 20 MiB once deflated: the largest archive that is still read.
  const std::string docx =
      norva::testing::build_zip({{"word/document.xml", norva::testing::docx_document_xml(paragraphs(32'000'000, 5))}});
  peak(state, docx, "big.docx");
}
BENCHMARK(BM_PeakDocx20MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakForged4GiB(benchmark::State& state) {
  std::string zip = norva::testing::build_zip({{"word/document.xml", "<d>" + words(1'000'000, 6) + "</d>"}});
  // Only the declared size is changed; the member still holds about 1 MB. 0xFFFFFFFE is one below
  // the value that ZIP reserves for pointing to a ZIP64 size.
  norva::testing::patch_declared_size(zip, "word/document.xml", 0xFFFFFFFE);
  peak(state, zip, "forged.docx");
}
BENCHMARK(BM_PeakForged4GiB)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakDeflateBomb(benchmark::State& state) {
  // 256u << 20 is 268,435,456 spaces, which deflate packs into a tiny fraction of that. The string
  // is built before the measurement starts.
  const std::string bomb =
      norva::testing::build_zip({{"word/document.xml", "<d><t>x</t>" + std::string(256u << 20, ' ') + "</d>"}});
  peak(state, bomb, "bomb.docx");
}
BENCHMARK(BM_PeakDeflateBomb)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakEntityBomb(benchmark::State& state) {
  // Each level refers ten times to the one below, so l1 stands for 10 copies of "lol" and l9 for
  // 10^9, about 3 GB of text from a document of less than 1 KB.
  std::string doctype = "<!DOCTYPE d [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    doctype += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doctype += "&l" + std::to_string(i - 1) + ";";
    doctype += "\">";
  }
  const std::string zip = norva::testing::build_zip({{"word/document.xml", doctype + "]><d><p>&l9;</p><p>x</p></d>"}});
  peak(state, zip, "entities.docx");
}
BENCHMARK(BM_PeakEntityBomb)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PeakExternalEntity(benchmark::State& state) {
  // /dev/zero has no end, so a parser that loaded the entity would keep reading. The second
  // paragraph is ordinary text after the reference.
  const std::string zip = norva::testing::build_zip(
      {{"ch.xhtml", "<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///dev/zero\">]><d><p>&x;</p><p>x</p></d>"}});
  peak(state, zip, "external.epub");
}
BENCHMARK(BM_PeakExternalEntity)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
