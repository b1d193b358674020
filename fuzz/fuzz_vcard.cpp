// Feeds arbitrary text through the vCard reader (and with it unfolding and the
// content-line rules); a card it reads must write back within 75-byte lines
// and read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dav/vcard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto contact = norva::dav::parse_vcard(input, "https://dav.example/book/");
  if (!contact) return 0;
  std::string text = norva::dav::build_vcard(*contact);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    if (end - start > 75) __builtin_trap();
  }
  if (start != text.size()) __builtin_trap();
  (void)norva::dav::parse_vcard(text, "https://dav.example/book/");
  return 0;
}
