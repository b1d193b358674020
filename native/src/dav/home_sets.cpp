// Where the account's calendars and address books live, found once per
// adapter, and the check that keeps its credentials on its own server.
#include "core/white_space.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_text.hpp"
#include "dav/dav_trace.hpp"
#include "dav/multistatus.hpp"

namespace norva::dav {

namespace {

// Asks for the property in both the CalDAV and CardDAV namespaces, so one body serves either home
// set. The name goes into the XML as it is and must be a plain element name.
std::string home_set_body(const std::string& property) {
  return "<?xml version=\"1.0\"?>\n"
         "<propfind xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" "
         "xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
         "  <prop><C:" +
         property + "/><CR:" + property +
         "/></prop>\n"
         "</propfind>";
}

}  // namespace

asio::awaitable<Result<std::optional<std::string>>> DavAdapter::resolve_home_set(std::string url,
                                                                                 std::string property) {
  // Passes no flag, for callers that do not need to know whether the server answered.
  co_return co_await lookup_home_set(std::move(url), std::move(property), nullptr);
}

// Keeps two outcomes apart: an error when the request fails, and an empty optional when the answer
// names no home set.
asio::awaitable<Result<std::optional<std::string>>> DavAdapter::lookup_home_set(std::string url, std::string property,
                                                                                bool* answered) {
  auto response = co_await dav_request(net::HttpMethod::Propfind, url, "0", home_set_body(property), answered);
  if (!response) co_return error(response.error());
  caldav_debug_log("[resolve_home_set] url=" + without_userinfo(url) + " local=" + property +
                   " resp=" + std::to_string(response->size()) + "\n");
  auto inner = find_tag(*response, property);
  if (!inner) {
    caldav_debug_log("[resolve_home_set] find_tag returned None\n");
    co_return std::optional<std::string>();
  }
  caldav_debug_log("[resolve_home_set] inner: " + *inner + "\n");
  // Searched inside the property, not the whole answer, because each response of a multi-status
  // has an href of its own that names the resource asked about.
  auto href = find_tag(*inner, "href");
  if (!href) {
    caldav_debug_log("[resolve_home_set] no href in inner\n");
    co_return std::optional<std::string>();
  }
  caldav_debug_log("[resolve_home_set] href raw: " + without_userinfo(*href) + "\n");
  // The href may be a bare path, so it is resolved against the request's url, after white space
  // around it is trimmed.
  std::string resolved = join_href(url, trim_white_space(*href));
  caldav_debug_log("[resolve_home_set] resolved: " + without_userinfo(resolved) + "\n");
  co_return std::optional<std::string>(std::move(resolved));
}

asio::awaitable<Result<DavHomeSets>> DavAdapter::discover_home_sets() {
  auto compute = [this]() -> asio::awaitable<Computed<DavHomeSets>> {
    Computed<DavHomeSets> out;
    // A lookup that got no answer at all (offline at start) falls back for
    // this call only; any answer, even a refusal, is kept.
    auto home = [&](const std::optional<std::string>& configured,
                    const char* property) -> asio::awaitable<std::optional<std::string>> {
      if (!configured) co_return std::nullopt;
      bool answered = false;
      auto found = co_await lookup_home_set(*configured, property, &answered);
      // One lookup without an answer is enough to keep the whole pair from being stored, so a
      // later call tries both again.
      out.keep = out.keep && answered;
      if (found && *found) co_return **found;
      // A failed lookup and an answer without a home set both fall back to the configured URL.
      co_return *configured;
    };
    out.value.calendar_home = co_await home(caldav_url_, "calendar-home-set");
    out.value.addressbook_home = co_await home(carddav_url_, "addressbook-home-set");
    co_return out;
  };
  co_return co_await home_sets_.get_or_compute(std::move(compute));
}

// Compares origins, not paths. The configured URLs are tried first, as they need no request; the
// discovered home sets come second, because a server may keep them on another host. A url without
// an origin matches nothing and is refused without a lookup.
asio::awaitable<Status> DavAdapter::check_collection_url(std::string url) {
  auto wanted = url_origin(url);
  // Both sides must be present: two missing origins would otherwise compare as equal.
  auto same = [&](const std::optional<std::string>& known) { return wanted && known && url_origin(*known) == wanted; };
  if (same(caldav_url_) || same(carddav_url_) || (google_mode_ && same(google_api_base_))) co_return ok();
  if (wanted) {
    auto homes = co_await discover_home_sets();
    if (homes && (same(homes->calendar_home) || same(homes->addressbook_home))) co_return ok();
  }
  co_return error("refused: " + url + " is not on the account's server");
}

}  // namespace norva::dav
