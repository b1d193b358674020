// Reading the server's responses: cutting the byte stream into complete
// responses (a response continues past a line end that announces a literal),
// and parsing one response into its record.
//
// Errors read "parse: {}"; the client treats them as a lost session, so a
// response that cannot be read never leaves the stream half-consumed.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/result.hpp"
#include "imap/client/response.hpp"

namespace norva::imap {

// Parses one complete response: its line(s) and literals, ending with CRLF
// (a bare LF is accepted too).
Result<Response> parse_response(std::string_view bytes);

// Finds where the first response of a growing buffer ends. Remembers how far
// it has looked, so a large literal arriving in pieces is not scanned again.
class ResponseFramer {
 public:
  // Longest line (without literals) and longest literal accepted; anything
  // longer is an error rather than unbounded memory.
  static constexpr size_t kMaxLine = 64u << 20;
  static constexpr size_t kMaxLiteral = 1u << 30;

  // Length of the complete response at the start of `buffer`, or 0 when more
  // bytes are needed. After a non-zero answer the caller drops that many bytes
  // from the front; the framer starts afresh.
  Result<size_t> next(std::string_view buffer);

 private:
  size_t resume_ = 0;      // offset from which to look for the next line end
  size_t line_start_ = 0;  // start of the line being looked at
};

}  // namespace norva::imap
