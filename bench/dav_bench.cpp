// The DAV client: the multi-status scanners over a large answer, and
// sequential PROPFINDs on one adapter against Radicale.
//
//   dav_bench --benchmark_filter=Scan       the scanners over a 10 MB
//                                           multistatus of 5,000 responses
//   dav_bench --benchmark_filter=Propfind   1,000 sequential PROPFINDs through
//                                           the recording proxy: median and
//                                           p99 latency, connections opened
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dav/dav_adapter.hpp"
#include "dav/dav_text.hpp"
#include "dav/multistatus.hpp"
#include "support/dav_peers.hpp"
#include "support/run.hpp"

namespace {

using namespace norva::dav;

// 5,000 responses of about 2 KB each: href, etag, a calendar object.
std::string big_multistatus() {
  std::string event = "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nDTSTART:20240101T100000Z\nSUMMARY:";
  event += std::string(1800, 's') + "\nEND:VEVENT\nEND:VCALENDAR";
  std::string out = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">";
  for (int i = 0; i < 5000; ++i) {
    out += "<d:response><d:href>/alice/cal/" + std::to_string(i) + ".ics</d:href><d:propstat><d:prop><d:getetag>\"e" +
           std::to_string(i) + "\"</d:getetag><c:calendar-data>" + event +
           "</c:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  }
  return out + "</d:multistatus>";
}

void BM_ScanMultistatus(benchmark::State& state) {
  const std::string body = big_multistatus();
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& response : find_all_tags(body, "response")) {
      auto prop = ok_propstat_prop(response);
      if (prop) found += xml_unescape(find_tag(*prop, "calendar-data").value_or("")).size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["MB"] = static_cast<double>(body.size()) / 1e6;
}
BENCHMARK(BM_ScanMultistatus)->Unit(benchmark::kMillisecond);

void BM_Propfind1000Sequential(benchmark::State& state) {
  testing::DavPeers peers;
  norva::records::AccountConfig config;
  config.id = "bench";
  config.username = testing::kDavUser;
  config.password = testing::kDavPassword;
  config.caldav_url = peers.proxy.url("/alice/");
  DavAdapter dav(config, {});
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    for (int i = 0; i < 1000; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto body = norva::imap::testing::run(dav.dav_propfind(
          config.caldav_url.value(), "0", "<propfind xmlns=\"DAV:\"><prop><resourcetype/></prop></propfind>"));
      if (!body.ok()) state.SkipWithError(body.error().c_str());
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["connections"] = peers.proxy.connections();
}
BENCHMARK(BM_Propfind1000Sequential)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
