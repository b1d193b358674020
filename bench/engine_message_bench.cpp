// Conversation threading and the reader's full message, natively: threads of
// 20,000 summaries of which 5,000 share one subject (participants are
// recomputed at every append in the rule, so the cost must stay linear), and
// a 5 MB HTML message of 200 parts. engine_message_bench.mjs runs the same
// work in the WebAssembly module and prints the ratio of the two.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "api/message_api.hpp"

namespace {

using namespace norva::engine::api;

// The same summaries as engine_message_bench.mjs builds: the first 5,000 in
// one conversation within 28 days, the rest spread over 3,000 subjects.
std::string summaries_json() {
  std::string out = "[";
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    const std::string subject = i < 5000 ? "Re: Großes Projekt" : "Thema " + std::to_string(i % 3000);
    char date[32];
    std::snprintf(date, sizeof date, "2025-%02d-%02dT%02d:%02d:00", i < 5000 ? 3 : i % 12 + 1, i % 28 + 1, i % 24,
                  i % 60);
    const std::string sender = std::to_string(i % 500);
    if (i) out += ",";
    out += R"({"uid":")" + n + R"(","folder":"F)" + std::to_string(i % 3) + R"(","from":"Sénder )" + sender + R"( <s)" +
           sender + R"(@example.org>","to":"me@example.org","subject":")" + subject + R"(","date":")" + date +
           R"(","size":)" + std::to_string(1000 + i) + R"(,"flags":[],"hasAttachment":)" + (i % 7 ? "false" : "true") +
           R"(,"read":)" + (i % 2 ? "true" : "false") + R"(,"flagged":false})";
  }
  return out + "]";
}

// 200 parts: HTML parts of 26 KB (about 5 MB in all), every fourth an
// attachment with a file name.
std::string full_message_json() {
  std::string html = "<p>";
  while (html.size() < 26000) html += "Zeile mit Text über das Projekt &amp; mehr<br>";
  html += "</p>";
  std::string parts;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i + 2);
    if (i) parts += ",";
    if (i % 4 == 3) {
      parts += R"({"_tagName":"MIME","type":"application","subtype":"pdf","partID":")" + n +
               R"(","disposition":"attachment","Disposition-filename":"Anhang )" + n +
               R"(.pdf","estimatedSize":"4096"})";
    } else {
      parts +=
          R"({"_tagName":"MIME","type":"text","subtype":"html","partID":")" + n + R"(","_text":")" + html + n + R"("})";
    }
  }
  return R"([{"_tagName":"folderMessage","SIZE":"5300000","_children":[{"_tagName":"EMail","_children":[)"
         R"({"_tagName":"From","_text":"a@example.org","realName":"Doe, Jane"},{"_tagName":"Subject","_text":"Bericht"},)"
         R"({"_tagName":"MIME","type":"multipart","subtype":"mixed","_children":[)" +
         parts + "]}]}]}]";
}

void build_threads_20k(benchmark::State& state) {
  const std::string emails = summaries_json();
  for (auto _ : state) benchmark::DoNotOptimize(buildThreads(emails));
}
BENCHMARK(build_threads_20k)->Unit(benchmark::kMillisecond);

void parse_full_email_5mb(benchmark::State& state) {
  const std::string message = full_message_json();
  for (auto _ : state) benchmark::DoNotOptimize(parseFullEmail(message, "INBOX", "1"));
}
BENCHMARK(parse_full_email_5mb)->Unit(benchmark::kMillisecond);

}  // namespace
