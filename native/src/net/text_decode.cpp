/*
 * Converts a response body to UTF-8 text. The charset found in the Content-Type picks the route: a
 * missing name, UTF-8 itself or a name iconv does not know goes through json::utf8_lossy, and
 * other names run through iconv in pieces of 4096 output bytes.
 */
#include "net/text_decode.hpp"

#include <iconv.h>

#include <strings.h>
#include <cerrno>

#include "core/json/utf8.hpp"

namespace norva::net {

namespace {

// The first charset parameter wins, in upper or lower case and with or without quotes: `text/html;
// Charset="iso-8859-2"` gives iso-8859-2. Without one the result is empty.
std::string charset_of(const std::string& content_type) {
  for (size_t pos = content_type.find(';'); pos != std::string::npos; pos = content_type.find(';', pos + 1)) {
    size_t start = content_type.find_first_not_of(" \t", pos + 1);
    if (start == std::string::npos || strncasecmp(content_type.c_str() + start, "charset=", 8) != 0) continue;
    std::string value = content_type.substr(start + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

}  // namespace

std::string decode_body_text(std::string_view bytes, const std::optional<std::string>& content_type) {
  std::string charset = content_type ? charset_of(*content_type) : std::string();
  if (charset.empty() || strcasecmp(charset.c_str(), "utf-8") == 0 || strcasecmp(charset.c_str(), "utf8") == 0) {
    return json::utf8_lossy(bytes);
  }
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // iconv_open's documented failure value is (iconv_t)-1.
  if (cd == reinterpret_cast<iconv_t>(-1)) return json::utf8_lossy(bytes);  // NOLINT(performance-no-int-to-ptr)
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    // E2BIG only means the buffer is full: iconv has moved `in` forward, so the next round goes on
    // from there. Other failures skip one byte, which keeps the loop from stalling.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";  // a byte that does not decode
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace norva::net
