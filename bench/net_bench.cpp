// Outbound HTTP: the proxy on one pooled client, and the raw-message parse.
//
//   net_bench --benchmark_filter=Proxy   1,000 sequential proxy requests to a
//                                        loopback HTTPS peer: median and p99
//                                        latency, TCP connections opened
//   net_bench --benchmark_filter=Parse   fetch and parse of a 25 MiB message
//                                        with 20 attachments: time, peak memory
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "net/proxy.hpp"
#include "net/raw_message.hpp"
#include "support/http_peer.hpp"

namespace {

using namespace norva::net;

// ru_maxrss is the high-water mark of the whole process, in KiB on Linux, so dividing by 1024
// gives MiB. It never falls, so work done earlier in the same process counts too.
double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Proxy1000Sequential(benchmark::State& state) {
  testing::HttpPeer peer;
  ProxyRequest request{.url = peer.url("/echo"), .method = "POST", .body = "ping", .content_type = "text/plain"};
  std::vector<double> micros;
  for (auto _ : state) {
    // Emptied per iteration so that the percentiles below describe exactly 1,000 requests, those
    // of the last iteration.
    micros.clear();
    for (int i = 0; i < 1000; ++i) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(proxy_fetch(request));
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  // The percentiles are read by rank, which needs sorted order: of 1,000 samples the median is
  // index 500 and p99 is index 990, with nine samples ranked above it.
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["connections"] = peer.connections();
}
BENCHMARK(BM_Proxy1000Sequential)->Iterations(1)->Unit(benchmark::kMillisecond);

// 20 attachments of about 1.25 MiB each (base64 on the wire), one HTML body.
std::string big_message() {
  std::string out =
      "From: a@example.org\r\nTo: b@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=big\r\n\r\n--big\r\nContent-Type: text/html\r\n\r\n<p>body</p>\r\n";
  // 1,310,720 * 3 / 4 is 983,040 raw bytes, a multiple of 3, so base64 turns them into exactly
  // 1,310,720 characters without padding. Cut into 76-character lines with CRLF, one attachment
  // takes 1,345,214 bytes, and twenty make about 25.7 MiB.
  std::string chunk(1'310'720 * 3 / 4, 'x');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31);
  std::string encoded = norva::base64_encode(chunk);
  std::string wrapped;
  for (size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  for (int i = 0; i < 20; ++i) {
    out += "--big\r\nContent-Type: application/octet-stream; name=f" + std::to_string(i) +
           ".bin\r\nContent-Transfer-Encoding: base64\r\n\r\n" + wrapped;
  }
  return out + "--big--\r\n";
}

void BM_FetchAndParse25MiB(benchmark::State& state) {
  std::string message = big_message();
  norva::testing::TempDir dir;
  // The temporary stream ends with this statement, which flushes and closes the file before a
  // request can ask for it.
  std::ofstream(dir.path() / "big.eml", std::ios::binary) << message;
  testing::HttpPeer peer(true, dir.path().string());
  std::string name = "big.eml";
  for (auto _ : state) {
    auto parsed = ovk_fetch_and_parse_rfc822(peer.url("/eml/" + name), std::nullopt);
    if (!parsed || (*parsed)["attachments"].size() != 20) state.SkipWithError("parse failed");
  }
  state.counters["message_MiB"] = static_cast<double>(message.size()) / (1 << 20);
  // The peak includes building the message and the copy still held in `message`, not just the
  // fetch and parse.
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_FetchAndParse25MiB)->Unit(benchmark::kMillisecond);

}  // namespace
