// Desktop services on real files: the atomic write and the read of a 50 MB
// cache file, listing a cache directory of 5,000 files, and staging 20 MiB of
// URL-safe base64 in the blob cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base64.hpp"
#include "desktop/blob_cache.hpp"
#include "desktop/cache_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace norva;

// A temporary data home and temporary directory for the whole run.
struct BenchDirs {
  // The temporary directory is looked up before TMPDIR is changed, so the root lies in the one the
  // process started with. mkdtemp replaces the X characters in place and therefore needs a
  // writable string.
  BenchDirs() {
    std::string pattern = (fs::temp_directory_path() / "norva-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    fs::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
  }
  ~BenchDirs() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

// Built at the first call and removed at exit. Each benchmark calls this before cache_dir() or
// blob_stage(), so both variables are set by then.
BenchDirs& dirs() {
  static BenchDirs d;
  return d;
}

// The loop ends at most 64 bytes short of the target, and the closing {} follows the last row's
// comma to keep the array valid. For 50,000,000 that gives 877,192 rows of 57 bytes, 49,999,948
// bytes in all.
std::string json_text(size_t bytes) {
  std::string s = "[";
  while (s.size() + 64 < bytes) s += R"({"id":"INBOX:123456","subject":"Quarterly report draft"},)";
  s += "{}]";
  return s;
}

void BM_CacheWriteAtomic50MB(benchmark::State& state) {
  dirs();
  const std::string content = json_text(50'000'000);
  const std::string path = (desktop::cache_dir() / "bench_folders" / "INBOX.json").string();
  for (auto _ : state) {
    auto done = desktop::write_cache_file_atomic(path, content);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(content.size()));
}
BENCHMARK(BM_CacheWriteAtomic50MB)->Unit(benchmark::kMillisecond);

void BM_CacheRead50MB(benchmark::State& state) {
  dirs();
  const std::string content = json_text(50'000'000);
  const std::string path = (desktop::cache_dir() / "bench_folders" / "Sent.json").string();
  (void)desktop::write_cache_file_atomic(path, content);
  for (auto _ : state) {
    auto read = desktop::read_cache_file(path);
    if (!read || read->size() != content.size()) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(content.size()));
}
BENCHMARK(BM_CacheRead50MB)->Unit(benchmark::kMillisecond);

void BM_ListCacheDir5000(benchmark::State& state) {
  dirs();
  const fs::path dir = desktop::cache_dir() / "many_folders";
  fs::create_directories(dir);
  // Fixed names: if the library calls this function again, the same files are overwritten and the
  // count stays at 5,000.
  for (int i = 0; i < 5000; ++i) std::ofstream(dir / ("folder" + std::to_string(i) + ".json")) << "{}";
  for (auto _ : state) {
    auto names = desktop::list_cache_dir(dir.string());
    if (!names || names->size() != 5000) state.SkipWithError("listing failed");
  }
}
BENCHMARK(BM_ListCacheDir5000)->Unit(benchmark::kMillisecond);

void BM_BlobStageUrlSafe20MiB(benchmark::State& state) {
  dirs();
  std::string bytes(20 * 1048576, '\0');
  // Varied bytes, so the base64 is not one repeated character. Byte 1 is 2654435761 >> 13 =
  // 324027, of which the low eight bits, 187, are kept.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::string url_safe = base64_encode(bytes);
  // Standard base64 becomes the URL-safe alphabet. 20,971,520 bytes leave 2 over when divided by
  // 3, so there is one = to strip afterwards.
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!url_safe.empty() && url_safe.back() == '=') url_safe.pop_back();
  for (auto _ : state) {
    auto done = desktop::blob_stage("clip_1700000000000_1", url_safe);
    if (!done) state.SkipWithError(done.error().c_str());
  }
  // Throughput counts base64 characters, 27,962,027 per pass, not decoded bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(url_safe.size()));
}
BENCHMARK(BM_BlobStageUrlSafe20MiB)->Unit(benchmark::kMillisecond);

}  // namespace
