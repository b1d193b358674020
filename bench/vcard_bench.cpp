// vCard reading and writing: every carddav_get_contacts reads each cached card
// again, so a large address book costs one parse per card per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dav/content_line.hpp"
#include "dav/vcard.hpp"

namespace {

using norva::records::CardDavContact;

// About 1 KB of vCard each: names beyond ASCII, several e-mails and phones,
// an address, categories and a note long enough to fold.
std::vector<CardDavContact> contacts(size_t count) {
  std::vector<CardDavContact> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    CardDavContact c;
    // Pads the number to 12 digits to complete the UUID shape: 42 becomes 000000000042. The
    // subtraction is unsigned, so a number of more than 12 digits would wrap round; the largest
    // list here ends at 9999.
    c.uid = "3b0c2a5e-0f5d-4d0e-9b8c-" + std::string(12 - n.size(), '0') + n;
    c.full_name = "Zoë Łukasiewicz-Ångström " + n;
    c.first_name = "Zoë";
    c.last_name = "Łukasiewicz-Ångström " + n;
    c.nickname = "Zo";
    c.emails = {{"home", "zoe" + n + "@example.org"}, {"work", "z.lukasiewicz" + n + "@example.com"}};
    // The first phone carries two types in one string, separated by a comma, while the second has
    // a single type.
    c.phones = {{"work,voice", "+48 22 123 45 67"}, {"cell", "+48 600 000 " + n}};
    c.urls = {{"", "https://example.org/~zoe" + n}};
    c.impps = {{"xmpp", "zoe" + n + "@jabber.example"}};
    c.organization = "Kraków Instruments, Ltd";
    c.department = "Research & Development";
    c.title = "Principal Engineer";
    // The line break inside the street, like the comma in the organization and the semicolon in
    // the note, is a character that vCard text must escape, so writing and reading both go through
    // their escape handling.
    c.addresses = {{"home", "ul. Długa 5\nm. 3", "Kraków", "Małopolska", "31-147", "Poland"},
                   {"work", "Rynek Główny 1", "Kraków", "Małopolska", "31-042", "Poland"}};
    c.birthday = "1985-04-12";
    c.notes = "Met at the Łódź conference; prefers e-mail, never calls after 20:00.\n"
              "Speaks Polish, Swedish and 日本語. Ask about the climbing trip in the Tatras next spring.";
    c.categories = {"Friends", "Climbing", "Work"};
    list.push_back(std::move(c));
  }
  return list;
}

void BM_WriteCards10K(benchmark::State& state) {
  const auto list = contacts(10000);
  size_t bytes = 0;
  for (auto _ : state) {
    // Reset per iteration so that it ends as the size of one pass over the list. The totals below
    // multiply it by the iteration count, and the average divides it by the number of cards.
    bytes = 0;
    for (const auto& c : list) {
      std::string text = norva::dav::build_vcard(c);
      bytes += text.size();
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["avg_card_bytes"] = double(bytes) / double(list.size());
}
BENCHMARK(BM_WriteCards10K)->Unit(benchmark::kMillisecond);

void BM_ReadCards10K(benchmark::State& state) {
  std::vector<std::string> texts;
  size_t bytes = 0;
  // The cards are written before the timed loop, so only parsing is measured. The temporary list
  // lives until this loop ends, which keeps `c` valid.
  for (const auto& c : contacts(10000)) {
    texts.push_back(norva::dav::build_vcard(c));
    bytes += texts.back().size();
  }
  for (auto _ : state) {
    for (const auto& text : texts) {
      auto contact = norva::dav::parse_vcard(text, "https://dav.example.org/alice/book/");
      benchmark::DoNotOptimize(contact);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ReadCards10K)->Unit(benchmark::kMillisecond);

// A 1 MB photo as a data URI: one content line of about 1.3 MB of base64.
CardDavContact photo_contact() {
  CardDavContact c = contacts(1).front();
  std::string data;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Makes 1,398,101 characters, from 1,048,576 * 4 / 3 rounded down. 7919 leaves 47 modulo 64, an
  // odd step, so the index visits all 64 letters before repeating: it starts 0, 47, 30, that is A,
  // v, e.
  for (size_t i = 0; i < (1u << 20) * 4 / 3; ++i) data += alphabet[(i * 7919) % 64];
  c.photo = "data:image/jpeg;base64," + data;
  return c;
}

void BM_WritePhotoCard(benchmark::State& state) {
  // Prepared once outside the loop, so generating the photo data does not count as writing time.
  const CardDavContact c = photo_contact();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = norva::dav::build_vcard(c);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_WritePhotoCard)->Unit(benchmark::kMillisecond);

void BM_ReadPhotoCard(benchmark::State& state) {
  const std::string text = norva::dav::build_vcard(photo_contact());
  for (auto _ : state) {
    auto contact = norva::dav::parse_vcard(text, "https://dav.example.org/alice/book/");
    benchmark::DoNotOptimize(contact);
  }
  // Counts the card text as build_vcard wrote it, including its other fields and any folding, not
  // the size of the decoded photo.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadPhotoCard)->Unit(benchmark::kMillisecond);

void BM_FoldUnfoldPhotoLine(benchmark::State& state) {
  const CardDavContact c = photo_contact();
  // Keeps only the base64 after the first comma of the data URI and puts a PHOTO property in
  // front, giving a line of 1,398,128 characters. Without a comma, find() would return npos, the +
  // 1 would wrap to 0, and the whole string would be taken.
  const std::string line = "PHOTO;ENCODING=B;TYPE=JPEG:" + c.photo.substr(c.photo.find(',') + 1);
  for (auto _ : state) {
    // A fresh string per iteration, so each round folds and unfolds one line only.
    std::string folded;
    norva::dav::fold_content_line(folded, line);
    auto lines = norva::dav::unfold_lines(folded);
    benchmark::DoNotOptimize(lines);
  }
  // One pass counts the unfolded line once, although it is both folded and unfolded, so the rate
  // is for the round trip.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_FoldUnfoldPhotoLine)->Unit(benchmark::kMillisecond);

}  // namespace
