// How an HTTP answer that was refused is told in an error text: its status
// with the standard reason phrase (libcurl keeps none) and a short excerpt
// of its body.
#pragma once

#include <string>
#include <string_view>

namespace norva::net {

// "Not Found" for 404; "<unknown status code>" for codes without one.
const char* reason_phrase(long status);

// "404 Not Found"
std::string status_text(long status);

// At most 200 bytes of `body`, then "…" when it was longer; the cut moves
// back to the start of a character rather than split it.
std::string clip_error_body(std::string_view body);

// "<what> <url> → <status text>: <clipped body>", the text of a refused request.
std::string refused_request_text(std::string_view what, std::string_view url, long status, std::string_view body);

}  // namespace norva::net
