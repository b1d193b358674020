// The account's calendars: the members of its calendar home that are
// calendar collections, with their names and colours.
#include "core/ascii_case.hpp"
#include "core/white_space.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_text.hpp"
#include "dav/dav_trace.hpp"
#include "dav/multistatus.hpp"

namespace norva::dav {

namespace {

// calendar-color belongs neither to DAV nor to CalDAV, hence the third namespace prefix. The
// prefixes matter only inside this request; a server may pick others in its answer.
constexpr const char* kCalendarListBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<propfind xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" xmlns:I=\"http://apple.com/ns/ical/\">\n"
    "  <prop>\n"
    "    <resourcetype/>\n"
    "    <displayname/>\n"
    "    <I:calendar-color/>\n"
    "    <C:supported-calendar-component-set/>\n"
    "  </prop>\n"
    "</propfind>";

}  // namespace

// Google accounts take a path of their own. For others the calendar home is discovered, its
// members are listed, and each response is sieved by href, resource type and successful
// properties. A response that fails a test is skipped with a trace line, while a failed request
// ends the whole call.
asio::awaitable<Result<std::vector<CalendarInfo>>> DavAdapter::get_calendars() {
  if (google_mode_) co_return co_await google_get_calendars();
  auto homes = co_await discover_home_sets();
  if (!homes) co_return error(homes.error());
  if (!homes->calendar_home) co_return error("Server does not advertise calendar-home-set");
  const std::string home = *homes->calendar_home;
  caldav_debug_log("[get_calendars] using home=" + without_userinfo(home) + "\n");
  // Depth 1 returns the home itself along with its direct members. A home that is a plain
  // collection drops out in the resourcetype tests below.
  auto body = co_await dav_propfind(home, "1", kCalendarListBody);
  if (!body) co_return error(body.error());
  caldav_debug_log("[get_calendars] response body len=" + std::to_string(body->size()) + "\n");
  std::vector<std::string> responses = find_all_tags(*body, "response");
  caldav_debug_log("[get_calendars] find_all_tags(response) returned " + std::to_string(responses.size()) +
                   " entries\n");
  std::vector<CalendarInfo> calendars;
  for (size_t i = 0; i < responses.size(); ++i) {
    const std::string& response = responses[i];
    const std::string index = std::to_string(i);
    auto href = find_tag(response, "href");
    if (!href) {
      caldav_debug_log("  response[" + index + "] no href, skip\n");
      continue;
    }
    const std::string path = std::string(trim_white_space(*href));
    const std::string resourcetype = find_tag(response, "resourcetype").value_or("");
    std::string line = "  response[" + index + "] href=";
    line.append(without_userinfo(path)).append(" resourcetype=").append(resourcetype).append("\n");
    caldav_debug_log(line);
    // Lowered once so that the patterns match whatever case the server uses for prefixes and
    // names.
    const std::string kind = ascii_lower(resourcetype);
    if (kind.find("calendar") == std::string::npos) {
      caldav_debug_log("    \u2192 skipped: no 'calendar' in resourcetype\n");
      continue;
    }
    // The word alone is not enough: `<CS:calendar-proxy-write/>` contains "calendar" but fits none
    // of the three patterns and is skipped. `<cal:calendar/>` passes through ":calendar/",
    // whatever its prefix, and an unprefixed `<calendar` through the last one.
    if (kind.find("<c:calendar") == std::string::npos && kind.find(":calendar/") == std::string::npos &&
        kind.find("<calendar") == std::string::npos) {
      caldav_debug_log("    \u2192 skipped: no <c:calendar / :calendar/ / <calendar pattern\n");
      continue;
    }
    // Name and colour are read from the successful propstat, so empty elements listed under a 404
    // propstat are not taken for values.
    auto prop = ok_propstat_prop(response);
    if (!prop) {
      caldav_debug_log("    \u2192 skipped: no OK propstat\n");
      continue;
    }
    CalendarInfo info;
    info.name = std::string(trim_white_space(find_tag(*prop, "displayname").value_or("")));
    std::string color = std::string(trim_white_space(find_tag(*prop, "calendar-color").value_or("")));
    // A blank or absent colour leaves the optional unset, which calendars_json writes as null.
    if (!color.empty()) info.color = std::move(color);
    info.id = join_href(base_url_, path);
    caldav_debug_log("    \u2192 ACCEPTED as calendar: " + without_userinfo(info.id) + "\n");
    // The fallback is the href as the server sent it, not the joined URL held in the id.
    if (info.name.empty()) info.name = path;
    info.writable = true;
    calendars.push_back(std::move(info));
  }
  caldav_debug_log("[get_calendars] returning " + std::to_string(calendars.size()) + " calendars\n");
  co_return calendars;
}

}  // namespace norva::dav
