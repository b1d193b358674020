// The URL and text helpers of the CalDAV/CardDAV client: resource URLs,
// server hrefs, and text into and out of XML bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::dav {

// base without its trailing "/", one "/", name without its leading "/".
std::string join_path(std::string_view base, std::string_view name);

// Every byte but ASCII letters, digits and -._~ as %XX (upper-case hex).
std::string encode_path_segment(std::string_view text);

// The absolute URL of a server href: an http(s) URL as it is, else resolved
// against `base` as a relative reference.
std::string join_href(std::string_view base, std::string_view href);

// CDATA sections unwrapped, then the five predefined entities decoded once.
std::string xml_unescape(std::string_view text);
std::string xml_escape(std::string_view text);

// The URL without a user name and password in its authority, for traces.
std::string without_userinfo(std::string_view url);

// "scheme://host:port" of an absolute http or https URL, in lower case with
// the port always written; none for anything else.
std::optional<std::string> url_origin(std::string_view url);

}  // namespace norva::dav
