/*
 * Joins, compares and cleans URLs, and converts text to and from XML. Resolving references and
 * finding origins rely on libcurl's URL parser, with small owner types that free what it
 * allocates; the remaining helpers are plain string work. Nothing is kept between calls. A
 * reference that libcurl will not resolve falls back to simple joining, whereas an origin that
 * cannot be determined is reported as none.
 */
#include "dav/dav_text.hpp"

#include <curl/curl.h>

#include <memory>

#include "net/http_request.hpp"

namespace norva::dav {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Owns a string allocated by libcurl, which must be released with curl_free; null is allowed. Do
// not copy it, or the text would be freed twice.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
  CurlText out;
  // A part the URL does not have is reported as an error code, so absent and failed both become
  // none.
  if (curl_url_get(url, which, &out.text, flags) != CURLUE_OK || out.text == nullptr) return std::nullopt;
  return std::string(out.text);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// `from` must not be empty, or the search would find the same place for ever. Replaced text is not
// scanned again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
    out.append(text, at, found - at).append(to);
    at = found + from.size();
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string join_path(std::string_view base, std::string_view name) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string out(base);
  out += '/';
  out += name;
  return out;
}

std::string encode_path_segment(std::string_view text) { return net::percent_encode(text); }

std::string join_href(std::string_view base, std::string_view href) {
  if (starts_with(href, "http://") || starts_with(href, "https://")) return std::string(href);
  Url url(curl_url());
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  if (url && curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), flags) == CURLUE_OK &&
      curl_url_set(url.get(), CURLUPART_URL, std::string(href).c_str(), flags) == CURLUE_OK) {
    if (auto resolved = part(url.get(), CURLUPART_URL, 0)) return *resolved;
  }
  size_t scheme_end = base.find("://");
  if (starts_with(href, "/") && scheme_end != std::string_view::npos) {
    // For a base without a path the search gives npos, and substr then takes the whole base.
    size_t path = base.find('/', scheme_end + 3);
    return std::string(base.substr(0, path)) + std::string(href);
  }
  return join_path(base, href);
}

std::string xml_unescape(std::string_view text) {
  static constexpr std::string_view kOpen = "<![CDATA[";
  static constexpr std::string_view kClose = "]]>";
  std::string out;
  out.reserve(text.size());
  while (true) {
    size_t open = text.find(kOpen);
    if (open == std::string_view::npos) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, open));
    text.remove_prefix(open + kOpen.size());
    size_t close = text.find(kClose);
    // An unclosed section keeps the rest of the text instead of losing it.
    if (close == std::string_view::npos) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, close));
    text.remove_prefix(close + kClose.size());
  }
  // "&amp;" last, so "&amp;lt;" becomes "&lt;" and not "<".
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&apos;", "'");
  replace_all(out, "&amp;", "&");
  return out;
}

// Works in one pass over the input, so the "&" of an entity just written is not escaped again.
// Both quote characters are covered, which makes the result fit for attribute values too.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string without_userinfo(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  size_t host = scheme_end + 3;
  size_t authority_end = url.find_first_of("/?#", host);
  size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < host) return std::string(url);
  return std::string(url.substr(0, host)) + std::string(url.substr(at + 1));
}

std::optional<std::string> url_origin(std::string_view text) {
  Url url(curl_url());
  // Without extra flags libcurl rejects text that has no scheme, so a bare path has no origin.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
  auto host = part(url.get(), CURLUPART_HOST, 0);
  auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  std::string origin = *scheme + "://" + *host + ":" + *port;
  // Scheme and host ignore case, so lower-casing lets callers compare origins as plain strings.
  for (char& c : origin) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return origin;
}

}  // namespace norva::dav
