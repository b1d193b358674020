// The calendar-object reader and the recurrence expansion on arbitrary
// bytes: never a crash, a hang or an overflow. The first line of the input
// is an RRULE value, the second a start, the third and fourth the bounds;
// the whole input is also read as a calendar object.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dav/event_reader.hpp"
#include "dav/recurrence.hpp"

namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (out.size() < 4) {
    size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  out.resize(4);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<norva::records::CalDavEvent> events;
  for (const std::string& block : norva::dav::split_vevent_blocks(text)) {
    if (auto event = norva::dav::parse_vevent(block, "c")) events.push_back(std::move(*event));
  }
  auto parts = lines(text);
  norva::records::CalDavEvent master;
  master.uid = "m";
  master.start = std::string(parts[1]);
  master.end = std::string(parts[1]);
  master.recurrence = std::string(parts[0]);
  master.ical_raw = std::string(text);
  events.push_back(master);
  auto out = norva::dav::expand_recurrences(events, parts[2], parts[3]);
  // Each master yields at most 10,001 steps of at most seven dates.
  if (out.size() > events.size() * 10001 * 7) std::abort();
  return 0;
}
