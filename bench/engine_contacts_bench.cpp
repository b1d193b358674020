// The contacts import's CSV reading at full size, natively: 10,000 rows of an
// address book exported by an office program (about 2 MB, quoted fields with
// commas, doubled quotes and line breaks, CR LF line ends).
// engine_contacts_bench.mjs runs the same work in the WebAssembly module and
// prints the ratio of the two.
#include <string>

#include <benchmark/benchmark.h>

#include "api/contacts_api.hpp"

namespace {

// The same export as engine_contacts_bench.mjs builds.
std::string address_book_csv(int rows) {
  std::string out = "First Name,Last Name,E-mail Address,Business Phone,Mobile Phone,Company,Job Title,Business Street,"
                    "Business City,Business Postal Code,Business Country/Region,Notes\r\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    out += (i % 5 == 0 ? "Jörg" : "Anna") + n + ",Müller-" + n + ",user" + n + "@example.com,+49 (221) 555-" + n +
           ",0171 " + n + ",\"ACME, Inc.\",\"Head of \"\"Things\"\"\",Hauptstraße " + n +
           ",Köln,50667,Germany,\"Met at " + "the fair,\r\nfollow up in spring " + n + "\"\r\n";
  }
  return out;
}

void parse_csv_10k(benchmark::State& state) {
  const std::string csv = address_book_csv(10000);
  for (auto _ : state) benchmark::DoNotOptimize(norva::engine::api::parseCsvText(csv));
  state.counters["bytes"] = static_cast<double>(csv.size());
}
BENCHMARK(parse_csv_10k)->Unit(benchmark::kMillisecond);

}  // namespace
