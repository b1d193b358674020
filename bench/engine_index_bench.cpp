// The mail index cache at full size, natively: indexing and storing 50,000
// server items, searching 100,000 entries of which a fifth carry 2 KB of body
// keywords, and writing and reading a 50,000-entry folder file.
// engine_index_bench.mjs runs the same work in the WebAssembly module and
// prints the ratio of the two.
#include <sys/resource.h>

#include <string>

#include <benchmark/benchmark.h>

#include "api/cache_api.hpp"

namespace {

using namespace norva::engine::api;

// The same items as engine_index_bench.mjs builds.
std::string items_json(int first, int count) {
  std::string out = "[";
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    const std::string sender = std::to_string(i % 97);
    char month[3];
    std::snprintf(month, sizeof month, "%02d", i % 12 + 1);
    if (i != first) out += ",";
    out += R"({"_tagName":"item","UID":")" + n + R"(","_children":[)";
    out +=
        R"({"_tagName":"E-From","_text":"Sender)" + sender + R"(@Example.org","realName":"Sénder )" + sender + R"("},)";
    out += R"({"_tagName":"E-To","_text":"me)" + std::to_string(i % 3) + R"(@example.org"},)";
    out += R"({"_tagName":"Subject","_text":"Message )" + n + " über " + (i % 10 == 0 ? "Quarterly Report" : "lunch") +
           R"("},)";
    out += R"({"_tagName":"INTERNALDATE","localTime":"2024)" + std::string(month) + R"(15T103000"},)";
    out += R"({"_tagName":"SIZE","_text":")" + std::to_string(1000 + i) + R"("},)";
    out += R"({"_tagName":"FLAGS","_text":")" + std::string(i % 2 ? "(Seen, $Label1)" : "(Flagged)") + R"("}]})";
  }
  return out + "]";
}

// About 2 KB of body keywords.
std::string body_keywords(int i) {
  std::string out;
  while (out.size() < 2048) out += "Wort" + std::to_string((i + out.size()) % 1000) + " ";
  return out;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void fill(int count) {
  cacheInit("user");
  for (int first = 0; first < count; first += 50000) {
    cacheIndexAndStore(items_json(first, 50000), "INBOX", "user");
  }
}

void index_and_store_50k(benchmark::State& state) {
  const std::string items = items_json(0, 50000);
  // One untimed run first, as the WebAssembly side does: the first run also
  // pays for the process's fresh pages.
  cacheInit("user");
  cacheIndexAndStore(items, "INBOX", "user");
  cacheShutdown();
  for (auto _ : state) {
    cacheInit("user");
    benchmark::DoNotOptimize(cacheIndexAndStore(items, "INBOX", "user"));
    state.PauseTiming();
    cacheShutdown();
    state.ResumeTiming();
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(index_and_store_50k)->Unit(benchmark::kMillisecond);

void search_100k(benchmark::State& state, const char* options) {
  fill(100000);
  for (int i = 0; i < 100000; i += 5) {
    cacheEnrichSearchContent("INBOX", std::to_string(i), body_keywords(i), "");
  }
  for (auto _ : state) benchmark::DoNotOptimize(cacheSearch(options));
  cacheShutdown();
}
BENCHMARK_CAPTURE(search_100k, full_scan, R"({"query":"nowhere","limit":50})")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(search_100k, first_page, R"({"limit":50})")->Unit(benchmark::kMillisecond);

void export_folder_50k(benchmark::State& state) {
  fill(50000);
  for (auto _ : state) benchmark::DoNotOptimize(cacheExportFolder("INBOX"));
  cacheShutdown();
}
BENCHMARK(export_folder_50k)->Unit(benchmark::kMillisecond);

void import_folder_50k(benchmark::State& state) {
  fill(50000);
  const std::string folder = cacheExportFolder("INBOX").value();
  for (auto _ : state) benchmark::DoNotOptimize(cacheLoadFolder(folder));
  cacheShutdown();
}
BENCHMARK(import_folder_50k)->Unit(benchmark::kMillisecond);

}  // namespace
