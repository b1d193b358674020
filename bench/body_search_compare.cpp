// The store's side of the comparison with a dedicated mail indexer
// (bench/body_search_vs_notmuch.py): stores every message of a maildir
// through the store's own put, then times each query, best match first and
// newest first. Prints one JSON object per line. With --searches-only it
// searches a store left by an earlier run and stores nothing.
//
//   body_search_compare <maildir> <work dir> <queries file> [--searches-only]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "offline/commands.hpp"
#include "offline/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace norva;
using namespace norva::offline;
using Clock = std::chrono::steady_clock;

// A maildir is read in sorted order, split into headers and body, and put into an offline store
// under a simulated clock; the queries are then run against that same store. Latencies are
// collected in vectors and reduced to percentiles for the printed lines. The store must have its
// root and current user set before the first put or search, and searching without storing relies
// on the work directory already holding the messages. A failed store operation ends the run with
// exit code 1.
double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the element at index p * n, capped at the last one: for five values, 0.5 picks index 2,
// the middle, and 1.0 gives index 5, capped to 4, the maximum. The vector is a copy, so the
// caller's order survives the sort. No values give 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// The generated messages are plain text: headers, a blank line, the body.
std::pair<std::string, std::string> split_message(const std::string& raw) {
  // Without a blank line the whole message is returned as the header part, unwrapped, with an
  // empty body.
  size_t end = raw.find("\n\n");
  if (end == std::string::npos) return {raw, ""};
  json::OrderedValue headers = json::OrderedValue::object();
  std::istringstream lines(raw.substr(0, end));
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first colon and space, so "Subject: Re: x" keeps "Re: x" as its value. A line
    // without that pair, such as a folded continuation, is dropped.
    size_t colon = line.find(": ");
    if (colon != std::string::npos) headers[line.substr(0, colon)] = line.substr(colon + 2);
  }
  json::OrderedValue wrapped;
  wrapped["headers"] = std::move(headers);
  return {json::to_text(wrapped), raw.substr(end + 2)};
}

int run(int argc, char** argv) {
  // The flag counts only as the fourth argument; any other fourth argument falls through to the
  // usage text and exit code 2.
  const bool searches_only = argc == 5 && std::string(argv[4]) == "--searches-only";
  if (argc != 4 && !searches_only) {
    std::fprintf(stderr, "usage: %s <maildir> <work dir> <queries file> [--searches-only]\n", argv[0]);
    return 2;
  }
  // Only the maildir's messages: notmuch keeps its own index inside it.
  std::vector<fs::path> files;
  for (const char* sub : {"cur", "new"}) {
    const fs::path dir = fs::path(argv[1]) / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order. Sorting fixes which message gets which uid and
  // timestamp, so repeated runs over the same maildir build the same store.
  std::sort(files.begin(), files.end());

  OfflineStore store;
  int64_t clock = 1'700'000'000'000;
  // Captured by reference, so advancing clock in the loop below moves the store's time forward.
  store.now_millis = [&clock] { return clock; };
  if (auto root = store.init_offline_root(fs::path(argv[2])); !root)
    return std::fprintf(stderr, "%s\n", root.error().c_str()), 1;
  if (auto user = offline_set_current_user(store, "bench"); !user) return 1;

  std::vector<double> puts;
  puts.reserve(files.size());
  // The total also covers reading and splitting the files, while the values in puts cover the put
  // call alone, so the total exceeds their sum.
  const auto stored_from = Clock::now();
  for (size_t i = 0; i < files.size() && !searches_only; ++i) {
    std::ifstream in(files[i], std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto [headers, body] = split_message(raw);
    clock += 1000;  // one message a second, in file order
    const auto start = Clock::now();
    auto done = offline_body_put(store, "acc", "INBOX", std::to_string(i), std::nullopt, body, std::nullopt, headers);
    puts.push_back(millis_since(start));
    if (!done) return std::fprintf(stderr, "put failed: %s\n", done.error().c_str()), 1;
  }
  if (!searches_only)
    std::printf(R"({"kind":"store","messages":%zu,"total_ms":%.1f,"median_ms":%.3f,"p99_ms":%.3f,"max_ms":%.3f})"
                "\n",
                files.size(), millis_since(stored_from), percentile(puts, 0.5), percentile(puts, 0.99),
                percentile(puts, 1.0));

  std::ifstream queries(argv[3]);
  for (std::string line; std::getline(queries, line);) {
    // A query line is a class, a tab and the query text. Lines without a tab are skipped, and
    // further tabs stay part of the query.
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string kind = line.substr(0, tab);
    const std::string query = line.substr(tab + 1);
    for (const char* order : {"rank", "date"}) {
      std::vector<double> runs;
      size_t hits = 0;
      // With five runs the median is the third fastest, so one slow first search does not set the
      // reported figure.
      for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        auto found =
            offline_body_search(store, query, std::nullopt, std::nullopt, std::nullopt,
                                std::string(order) == "date" ? std::optional<std::string>("date") : std::nullopt);
        runs.push_back(millis_since(start));
        if (!found) return std::fprintf(stderr, "search failed: %s\n", found.error().c_str()), 1;
        hits = found->size();
      }
      // Built as JSON rather than printed by format, so quotes in a query are escaped and the
      // output stays one object per line.
      json::OrderedValue out;
      out["kind"] = "query";
      out["class"] = kind;
      out["query"] = query;
      out["order"] = order;
      out["median_ms"] = percentile(runs, 0.5);
      out["hits"] = hits;
      std::printf("%s\n", json::to_text(out).c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The filesystem calls used above can throw; this turns such an exception into a message and
  // exit code 1.
  try {
    return run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}
