// Server response processors at full size, natively: a file-storage listing
// of 10,000 entries (a fifth with non-ASCII names) sorted by processListFiles,
// and 5,000 folder change elements through processFolderSyncResponse.
// engine_processors_bench.mjs runs the same work in the WebAssembly module and
// prints the ratio of the two.
#include <string>

#include <benchmark/benchmark.h>

#include "api/processors_api.hpp"

namespace {

using namespace norva::engine::api;

// The same listing as engine_processors_bench.mjs builds.
std::string file_listing_json(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    const bool directory = i % 7 == 0;
    std::string name = i % 5 == 0 ? (i % 2 ? "Übersicht " : "straße ") + n : "report-" + n + ".txt";
    if (i != 0) out += ",";
    out += R"({"_tagName":")" + std::string(directory ? "directory" : "file") + R"(","fileName":")" + name +
           R"(","size":")" + std::to_string(i * 13) + R"(","timeModified":"20260101T000000")";
    if (i % 3 == 0) out += R"(,"accessPwd":"")";
    out += R"(,"_children":[)";
    if (i % 4 == 0) out += R"({"_tagName":"ACL"},)";
    if (i % 6 == 0)
      out += R"({"_tagName":"locks","_children":[{"_tagName":"lock","owner":"anna","token":"t)" + n + R"("}]},)";
    out += R"({"_tagName":"x"}]})";
  }
  return out + "]";
}

// The same folder changes as engine_processors_bench.mjs builds.
std::string folder_changes_json(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i != 0) out += ",";
    out += R"({"_tagName":"folderReport","folder":"INBOX","mode":")" + std::string(i % 3 == 0 ? "removed" : "added") +
           R"(","UID":")" + std::to_string(i) + R"x(","_children":[{"_tagName":"FLAGS","_text":"(Seen)"}]})x";
  }
  return out + "]";
}

void list_files_10k(benchmark::State& state) {
  const std::string listing = file_listing_json(10000);
  for (auto _ : state) benchmark::DoNotOptimize(processListFiles(listing));
}
BENCHMARK(list_files_10k)->Unit(benchmark::kMillisecond);

void folder_sync_5k(benchmark::State& state) {
  const std::string changes = folder_changes_json(5000);
  for (auto _ : state) benchmark::DoNotOptimize(processFolderSyncResponse(changes));
}
BENCHMARK(folder_sync_5k)->Unit(benchmark::kMillisecond);

}  // namespace
