// Feeds arbitrary bytes through the IMAP response framer and parser: every
// input must end in a response or a "parse: " error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imap/client/response_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  norva::imap::ResponseFramer framer;
  while (!input.empty()) {
    auto length = framer.next(input);
    if (!length.ok() || *length == 0) break;
    auto response = norva::imap::parse_response(input.substr(0, *length));
    if (!response.ok() && response.error().rfind("parse: ", 0) != 0) __builtin_trap();
    input.remove_prefix(*length);
  }
  (void)norva::imap::parse_response(input);
  return 0;
}
