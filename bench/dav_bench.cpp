// The DAV client: the multi-status scanners over a large answer, and
// sequential PROPFINDs on one adapter against Radicale.
//
//   dav_bench --benchmark_filter=Scan       the scanners over a 10 MB
//                                           multistatus of 5,000 responses
//   dav_bench --benchmark_filter=Propfind   1,000 sequential PROPFINDs through
//                                           the recording proxy: median and
//                                           p99 latency, connections opened
//   dav_bench --benchmark_filter=ReadEvents the calendar-object reader over
//                                           the same 10 MB answer
//   dav_bench --benchmark_filter=YearOf     get_events over one year of 2,000
//                                           single events and 200 weekly
//                                           masters on Radicale: time, peak
//                                           memory
//   dav_bench --benchmark_filter=Contacts   get_contacts of a 5,000-card
//                                           address book on Radicale, full
//                                           and incremental (time, requests,
//                                           request and answer body bytes),
//                                           and one update in that book
//
//   dav_bench --benchmark_filter=Update     update_event in a calendar of
//                                           100, 1,000 and 10,000 events on
//                                           Radicale (the UID lookup
//                                           downloads the whole calendar)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dav/contact_cache.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_text.hpp"
#include "dav/event_reader.hpp"
#include "dav/multistatus.hpp"
#include "support/dav_peers.hpp"
#include "support/run.hpp"

namespace {

using namespace norva::dav;

// 5,000 responses of about 2 KB each: href, etag, a calendar object.
std::string big_multistatus() {
  // One calendar object serves all the responses; 1,800 filler bytes in the summary bring each
  // response to about 2 KB, and 5,000 of them to about 10 MB. Only the href and the etag differ.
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
    // Follows the steps a reader of the answer needs: cut out the responses, take the properties
    // of the successful propstat, find the calendar data and undo its XML escapes. Adding up the
    // lengths gives the work a result that is used.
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

// The test user's account on the proxy in front of Radicale.
norva::records::AccountConfig bench_account(const testing::DavPeers& peers) {
  norva::records::AccountConfig config;
  config.id = "bench";
  config.username = testing::kDavUser;
  config.password = testing::kDavPassword;
  config.caldav_url = peers.proxy.url("/alice/");
  return config;
}

// Latencies are kept per request, because the benchmark's own time covers the whole series of
// 1,000.
void BM_Propfind1000Sequential(benchmark::State& state) {
  testing::DavPeers peers;
  norva::records::AccountConfig config = bench_account(peers);
  // One adapter serves the whole series, so the connections counter shows how far it reuses a
  // connection instead of opening one per request.
  DavAdapter dav(config, {});
  std::vector<double> micros;
  for (auto _ : state) {
    // Cleared at the start of an iteration, so the percentiles would describe the last series if
    // there were more than one.
    micros.clear();
    for (int i = 0; i < 1000; ++i) {
      // The clock covers the call from building the request to having the body, including the hop
      // through the proxy.
      auto start = std::chrono::steady_clock::now();
      auto body = norva::imap::testing::run(dav.dav_propfind(
          config.caldav_url.value(), "0", "<propfind xmlns=\"DAV:\"><prop><resourcetype/></prop></propfind>"));
      if (!body.ok()) state.SkipWithError(body.error().c_str());
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::sort(micros.begin(), micros.end());
  // With 1,000 sorted samples these are the elements at index 500 and 990. A failed request adds
  // its time too, so the vector is not empty here.
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["connections"] = peers.proxy.connections();
}
BENCHMARK(BM_Propfind1000Sequential)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadEvents(benchmark::State& state) {
  const std::string body = big_multistatus();
  // The same answer goes through the complete reader here, so the difference to the scanner
  // benchmark is the cost of turning calendar text into event records.
  for (auto _ : state) benchmark::DoNotOptimize(read_calendar_objects(body, "http://h/cal/"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadEvents)->Unit(benchmark::kMillisecond);

// On Linux ru_maxrss is in kilobytes, so the division gives MiB. It is the high-water mark of the
// whole process: it never falls, and it includes the set-up and benchmarks that ran earlier, so a
// fair figure needs a run of its own.
double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Pads to the width iCalendar dates need: 3 becomes "03" and 12 stays "12". Meant for 0 to 99.
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

void BM_YearOfEvents(benchmark::State& state) {
  testing::DavPeers peers;
  // The set-up talks to Radicale directly on its own port; only the measured calls go through the
  // proxy.
  const uint16_t port = peers.radicale.port();
  testing::dav_setup_request(port, "MKCALENDAR", "/alice/year/", "");
  // Wraps one event in a calendar and uploads it as its own resource. The event text must end with
  // a line break, because END:VCALENDAR is appended straight after it.
  auto put = [&](const std::string& name, const std::string& vevent) {
    testing::dav_setup_request(
        port, "PUT", "/alice/year/" + name + ".ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + vevent + "END:VCALENDAR\r\n", "text/calendar");
  };
  for (int i = 0; i < 2000; ++i) {
    // Days stop at 28 so that every month has them. For i = 30 the month is 30 % 12 + 1 = 7 and
    // the day 30 % 28 + 1 = 3, which gives 20240703.
    std::string day = "2024" + two_digits(i % 12 + 1) + two_digits(i % 28 + 1);
    put("single-" + std::to_string(i),
        "BEGIN:VEVENT\r\nUID:single-" + std::to_string(i) + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + day +
            "T090000Z\r\nDTEND:" + day + "T100000Z\r\nSUMMARY:Single " + std::to_string(i) + "\r\nEND:VEVENT\r\n");
  }
  // These rules have neither a count nor an end, so a master goes on through the whole queried
  // year: one that starts on the first of January falls 53 times in the leap year 2024. The time
  // zone adds a daylight saving change to the work.
  for (int i = 0; i < 200; ++i) {
    put("weekly-" + std::to_string(i), "BEGIN:VEVENT\r\nUID:weekly-" + std::to_string(i) +
                                           "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Europe/Berlin:202401" +
                                           two_digits(i % 28 + 1) + "T100000\r\nDTEND;TZID=Europe/Berlin:202401" +
                                           two_digits(i % 28 + 1) +
                                           "T110000\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Weekly\r\nEND:VEVENT\r\n");
  }
  norva::records::AccountConfig config = bench_account(peers);
  DavAdapter dav(config, {});
  size_t events = 0;
  for (auto _ : state) {
    // The range ends at the start of the next year, so it spans exactly the year in which the
    // single events lie.
    auto got = norva::imap::testing::run(
        dav.get_events(peers.proxy.url("/alice/year/"), "20240101T000000Z", "20250101T000000Z"));
    if (!got.ok()) state.SkipWithError(got.error().c_str());
    events = got.ok() ? got->size() : 0;
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_YearOfEvents)->Iterations(3)->Unit(benchmark::kMillisecond);

// Radicale with a 5,000-card address book, written into its storage folder
// and read once, so Radicale's own cache is warm.
struct ContactBook {
  ContactBook() {
    // Set before the first adapter runs, so that data kept under XDG_DATA_HOME lands in the
    // temporary directory and not in the user's own.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::filesystem::path folder = peers.radicale.storage() / "collection-root" / "alice" / "book";
    std::filesystem::create_directories(folder);
    // Radicale takes the kind of a collection from this file; the tag makes the folder an address
    // book. The stream is a temporary, so the file is written and closed at the end of the
    // statement.
    std::ofstream(folder / ".Radicale.props") << R"({"tag": "VADDRESSBOOK"})";
    for (int i = 0; i < 5000; ++i) {
      std::string n = std::to_string(i);
      std::ofstream(folder / ("c-" + n + ".vcf")) << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c-" + n + "\r\nFN:Contact " +
                                                         n + "\r\nN:" + n + ";Contact;;;\r\nEMAIL;TYPE=work:c" + n +
                                                         "@example.org\r\nTEL;TYPE=cell:+49 170 " + n +
                                                         "\r\nORG:Example\r\nEND:VCARD\r\n";
    }
    config = bench_account(peers);
    // Leaves the account with an address book URL only, so the adapter has no calendar to deal
    // with.
    config.caldav_url.reset();
    config.carddav_url = peers.proxy.url("/alice/");
    // This read also goes through the contact cache of account "bench", which is why the full pass
    // below has to empty that cache first.
    DavAdapter warm(config, {});
    (void)norva::imap::testing::run(warm.get_contacts(book()));
  }
  // The cache is addressed by account id and this URL, so clearing it and reading it must use the
  // same string.
  std::string book() const { return peers.proxy.url("/alice/book/"); }

  testing::TempDir data;
  testing::DavPeers peers;
  norva::records::AccountConfig config;
};

void BM_ContactsFullAndIncremental(benchmark::State& state) {
  ContactBook book;
  DavAdapter dav(book.config, {});
  double full_ms = 0, incremental_ms = 0, full_requests = 0, incremental_requests = 0;
  double full_sent = 0, incremental_sent = 0, full_received = 0, incremental_received = 0;
  size_t contacts = 0;
  for (auto _ : state) {
    // The order matters: the full pass starts from an empty cache and fills it, and the
    // incremental pass then finds those contacts and asks for changes. Swapped, the second figure
    // would not be incremental.
    for (bool full : {true, false}) {
      if (full) replace_cached_contacts(book.config.id, book.book(), {});
      // Emptied just before the clock starts, so the requests read below belong to this pass and
      // not to the set-up or the pass before.
      book.peers.proxy.clear_log();
      auto start = std::chrono::steady_clock::now();
      auto got = norva::imap::testing::run(dav.get_contacts(book.book()));
      // Taken before the log is examined, so counting requests and bytes adds nothing to the time.
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!got.ok()) state.SkipWithError(got.error().c_str());
      contacts = got.ok() ? got->size() : 0;
      (full ? full_ms : incremental_ms) = ms;
      auto requests = book.peers.proxy.requests();
      (full ? full_requests : incremental_requests) = static_cast<double>(requests.size());
      // Adds up request bodies only; request lines and headers are left out.
      double sent = 0;
      for (const auto& r : requests) sent += static_cast<double>(r["body"].get<std::string>().size());
      (full ? full_sent : incremental_sent) = sent;
      (full ? full_received : incremental_received) = static_cast<double>(book.peers.proxy.answer_bytes());
    }
  }
  // The variables are overwritten in each iteration, so the counters show the last one, while the
  // benchmark's own time covers both passes together.
  state.counters["contacts"] = static_cast<double>(contacts);
  state.counters["full_ms"] = full_ms;
  state.counters["full_requests"] = full_requests;
  state.counters["full_sent_bytes"] = full_sent;
  state.counters["full_received_bytes"] = full_received;
  state.counters["incremental_ms"] = incremental_ms;
  state.counters["incremental_requests"] = incremental_requests;
  state.counters["incremental_sent_bytes"] = incremental_sent;
  state.counters["incremental_received_bytes"] = incremental_received;
}
BENCHMARK(BM_ContactsFullAndIncremental)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ContactsUpdateIn5000(benchmark::State& state) {
  ContactBook book;
  DavAdapter dav(book.config, {});
  norva::records::CardDavContact contact;
  int round = 0;
  for (auto _ : state) {
    // A new name in each round makes every update a real change of the card: "Renamed 0", then
    // "Renamed 1" and so on. c-2500 sits in the middle of the numbers 0 to 4999.
    contact.full_name = "Renamed " + std::to_string(round++);
    auto done = norva::imap::testing::run(dav.update_contact(book.book(), "c-2500", contact));
    if (!done.ok()) state.SkipWithError(done.error().c_str());
  }
}
BENCHMARK(BM_ContactsUpdateIn5000)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_UpdateEvent(benchmark::State& state) {
  testing::DavPeers peers;
  // "/alice/" has seven characters, so substr(7) below leaves the collection's own folder name:
  // "/alice/update-100/" becomes "update-100/". The size in the name keeps the calendars apart.
  const std::string cal = "/alice/update-" + std::to_string(state.range(0)) + "/";
  // Written straight into Radicale's storage folder: uploading 10,000 events
  // takes Radicale minutes, one by one or in a single PUT.
  const std::filesystem::path folder = peers.radicale.storage() / "collection-root" / "alice" / cal.substr(7);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / ".Radicale.props") << R"({"tag": "VCALENDAR"})";
  for (int64_t i = 0; i < state.range(0); ++i) {
    // The UID is also the file name, and the events otherwise share the same hour and summary, so
    // the calendars differ in size alone.
    const std::string uid = "event-" + std::to_string(i);
    std::ofstream(folder / (uid + ".ics"))
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:" << uid
        << "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240115T090000Z\r\n"
           "DTEND:20240115T100000Z\r\nSUMMARY:Event\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  norva::records::AccountConfig config = bench_account(peers);
  DavAdapter dav(config, {});
  norva::records::CalDavEvent change;
  // The stored event runs from 09:00 to 10:00 and this moves it by an hour. The warm-up already
  // writes the new times, so the timed rounds change only the summary.
  change.start = "20240115T100000Z";
  change.end = "20240115T110000Z";
  // Radicale reads and caches every new resource on its first listing; that
  // belongs to the set-up.
  change.summary = "Warm-up";
  // Uses the same call as the loop. If it fails, the benchmark ends here, since the timings would
  // then include the first listing.
  if (auto warm = norva::imap::testing::run(dav.update_event(peers.proxy.url(cal), "event-0", change)); !warm.ok()) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  int n = 0;
  for (auto _ : state) {
    // Counted up before use, so the first timed update writes "Changed 1", which differs from the
    // warm-up text, and no round repeats the one before.
    change.summary = "Changed " + std::to_string(++n);
    auto done = norva::imap::testing::run(dav.update_event(peers.proxy.url(cal), "event-0", change));
    if (!done.ok()) state.SkipWithError(done.error().c_str());
  }
  state.counters["events"] = static_cast<double>(state.range(0));
}
// Sizes a factor of ten apart show how the time of one update grows with the calendar, as finding
// the UID depends on its size.
BENCHMARK(BM_UpdateEvent)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
