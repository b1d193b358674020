// The calendar operations of a Google account, through the Calendar API v3
// with JSON: Google expands repeating events itself, finds events by their
// iCalendar UID and replaces a whole event on PUT, so a change is laid over
// the stored event rather than sent alone.
#include <mutex>
#include <utility>

#include "core/json/utf8.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_text.hpp"
#include "dav/google_json.hpp"
#include "dav/ical_time.hpp"
#include "net/http_status.hpp"

namespace norva::dav {

namespace {

// An answer that keeps handing out page tokens must still end.
constexpr int kMaxPages = 100;

constexpr const char* kJsonType = "application/json";

// Guards base_value, which hands out a bare reference: hold this lock for as long as that
// reference is in use.
std::mutex& base_mutex() {
  static std::mutex m;
  return m;
}

std::string& base_value() {
  static std::string base = "https://www.googleapis.com";
  return base;
}

// The id is encoded as one path segment, so a slash or a # inside it cannot split or cut the path.
// Callers append the query or a further "/" and event id.
std::string events_path(const std::string& calendar_id) {
  return "/calendar/v3/calendars/" + encode_path_segment(calendar_id) + "/events";
}

// Success, or the operation's error for a transport failure or a refusal.
Status outcome(const Result<net::HttpResponse>& response, const std::string& operation, const char* method,
               const std::string& url, bool gone_is_done = false) {
  if (!response) return error(std::string("google ") + method + " " + url + ": " + response.error());
  const long status = response->status;
  // With gone_is_done, 404 and 410 count as success too. The delete asks for this, because an
  // event that is already gone is the state it wants.
  if ((status >= 200 && status <= 299) || (gone_is_done && (status == 404 || status == 410))) return ok();
  return error(net::refused_request_text(operation, url, status, json::utf8_lossy(response->body)));
}

}  // namespace

void set_google_api_base(std::string base) {
  std::lock_guard lock(base_mutex());
  base_value() = std::move(base);
}

// Returns a copy made under the lock, so the caller keeps no reference into the shared string.
std::string google_api_base() {
  std::lock_guard lock(base_mutex());
  return base_value();
}

// Reads the adapter's own google_api_base_ rather than calling google_api_base();
// check_collection_url compares against the same member.
std::string DavAdapter::google_url(std::string_view path) const { return google_api_base_ + std::string(path); }

// Gathers the items of all pages into one list. The url must already carry a query, because the
// page token is appended with "&". An error on one page discards what earlier pages gave, while an
// answer that is not an object ends the list with the items read so far.
asio::awaitable<Result<std::vector<json::Value>>> DavAdapter::google_list(std::string url) {
  std::vector<json::Value> items;
  std::string page_url = url;
  for (int page = 0; page < kMaxPages; ++page) {
    auto answer = co_await google_get_json(page_url);
    if (!answer) co_return error(answer.error());
    if (!answer->is_object()) break;
    if (auto found = answer->find("items"); found != answer->end() && found->is_array()) {
      for (json::Value& item : *found) items.push_back(std::move(item));
    }
    auto token = answer->find("nextPageToken");
    if (token == answer->end() || !token->is_string() || token->get<std::string>().empty()) break;
    // Built from the first url each time, so that tokens do not pile up from page to page.
    page_url = url + "&pageToken=" + encode_path_segment(token->get<std::string>());
  }
  co_return items;
}

asio::awaitable<Result<std::vector<CalendarInfo>>> DavAdapter::google_get_calendars() {
  auto items = co_await google_list(google_url("/calendar/v3/users/me/calendarList?maxResults=250"));
  if (!items) co_return error(items.error());
  std::vector<CalendarInfo> calendars;
  for (const json::Value& item : *items) {
    if (auto info = google_calendar_info(item)) calendars.push_back(std::move(*info));
  }
  co_return calendars;
}

asio::awaitable<Result<std::vector<records::CalDavEvent>>> DavAdapter::google_get_events(std::string calendar_id,
                                                                                         std::string from,
                                                                                         std::string to) {
  // Google accepts orderBy=startTime just together with singleEvents=true, so the two must change
  // together. The bounds are brought to UTC, then to RFC 3339, and encoded because they contain
  // colons.
  const std::string url = google_url(events_path(calendar_id)) +
                          "?singleEvents=true&orderBy=startTime&showDeleted=false&maxResults=2500&timeMin=" +
                          encode_path_segment(ical_to_rfc3339(to_ical_utc(from))) +
                          "&timeMax=" + encode_path_segment(ical_to_rfc3339(to_ical_utc(to)));
  auto items = co_await google_list(url);
  if (!items) co_return error(items.error());
  std::vector<records::CalDavEvent> events;
  for (const json::Value& item : *items) {
    // Cancelled items and those without usable times or an identifier are skipped, so the result
    // can be shorter than Google's list.
    if (auto event = google_event_from_json(item, calendar_id)) events.push_back(std::move(*event));
  }
  co_return events;
}

// Update and delete call this to turn an iCalendar UID into the event id that Google's event paths
// need. An error means the request failed; an empty optional means that no usable event came back.
// When several items match, the first one's id is taken.
asio::awaitable<Result<std::optional<std::string>>> DavAdapter::google_find_event(const std::string& calendar_id,
                                                                                  const std::string& uid) {
  auto answer = co_await google_get_json(google_url(events_path(calendar_id)) + "?iCalUID=" + encode_path_segment(uid) +
                                         "&showDeleted=false&maxResults=5");
  if (!answer) co_return error(answer.error());
  if (!answer->is_object()) co_return std::optional<std::string>{};
  auto items = answer->find("items");
  if (items == answer->end() || !items->is_array() || items->empty() || !items->front().is_object()) {
    co_return std::optional<std::string>{};
  }
  auto id = items->front().find("id");
  if (id == items->front().end() || !id->is_string()) co_return std::optional<std::string>{};
  co_return std::optional<std::string>{id->get<std::string>()};
}

// The uid is not among the members google_event_json sends, so the identifier is read from
// Google's answer. The caller must keep the returned value: google_find_event searches by it
// later.
asio::awaitable<Result<std::string>> DavAdapter::google_create_event(std::string calendar_id,
                                                                     records::CalDavEvent event) {
  // The token is made ready before apply_dav_auth builds the request that depends on it.
  if (Status fresh = co_await ensure_access_token(); !fresh) co_return error(fresh.error());
  const std::string url = google_url(events_path(calendar_id));
  net::HttpRequest request = apply_dav_auth(net::HttpMethod::Post, url);
  request.headers.emplace_back("Content-Type", kJsonType);
  request.body = google_event_json(event).dump();
  auto response = co_await send(std::move(request));
  if (Status done = outcome(response, "create_event(google)", "POST", url); !done) {
    co_return error(done.error());
  }
  // Parsing does not throw: a body that is not JSON gives a value that is not an object. The event
  // exists by now, so this falls back to the given uid instead of reporting an error.
  auto created = json::Value::parse(json::utf8_lossy(response->body), nullptr, false);
  if (created.is_object()) {
    for (const char* key : {"iCalUID", "id"}) {
      auto member = created.find(key);
      if (member == created.end()) continue;
      if (member->is_string() && !member->get<std::string>().empty()) co_return member->get<std::string>();
      // The id is tried just when iCalUID is missing. An iCalUID that is present but empty or not
      // a string ends the search, and event.uid is returned.
      break;
    }
  }
  co_return event.uid;
}

// Takes three requests in order: find the event id by UID, read the stored event, then PUT the
// merged one. A failure in the first two steps, or a refusal by overlay_google_event, returns
// before anything is written.
asio::awaitable<Status> DavAdapter::google_update_event(std::string calendar_id, std::string uid,
                                                        records::CalDavEvent event) {
  if (Status fresh = co_await ensure_access_token(); !fresh) co_return fresh;
  auto id = co_await google_find_event(calendar_id, uid);
  if (!id) co_return error(id.error());
  if (!*id) co_return error("update_event(google): UID " + uid + " not found in " + calendar_id);
  const std::string url = google_url(events_path(calendar_id) + "/" + encode_path_segment(**id));
  // Google replaces the whole event: what the change does not carry comes
  // from the stored one.
  auto stored = co_await google_get_json(url);
  if (!stored) co_return error(stored.error());
  // The uid argument replaces the record's own, so the errors raised while overlaying name the
  // event that was looked up.
  event.uid = uid;
  auto body = overlay_google_event(std::move(*stored), event);
  if (!body) co_return error(body.error());
  net::HttpRequest request = apply_dav_auth(net::HttpMethod::Put, url);
  request.headers.emplace_back("Content-Type", kJsonType);
  request.body = body->dump();
  co_return outcome(co_await send(std::move(request)), "update_event(google)", "PUT", url);
}

asio::awaitable<Status> DavAdapter::google_delete_event(std::string calendar_id, std::string uid) {
  if (Status fresh = co_await ensure_access_token(); !fresh) co_return fresh;
  auto id = co_await google_find_event(calendar_id, uid);
  if (!id) co_return error(id.error());
  // Nothing Google knows by that UID: nothing to delete.
  if (!*id) co_return ok();
  const std::string url = google_url(events_path(calendar_id) + "/" + encode_path_segment(**id));
  // The final true accepts 404 and 410, which covers an event that disappears between the lookup
  // and this request.
  co_return outcome(co_await send(apply_dav_auth(net::HttpMethod::Delete, url)), "delete_event(google)", "DELETE", url,
                    true);
}

}  // namespace norva::dav
