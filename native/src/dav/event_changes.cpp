// Events created, changed and deleted on a CalDAV server: a new event is
// stored under its UID; a change or a deletion finds the object that holds
// the UID and writes or removes it guarded by its entity tag.
#include "core/json/utf8.hpp"
#include "core/uuid.hpp"
#include "core/white_space.hpp"
#include "dav/content_line.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_text.hpp"
#include "dav/event_merge.hpp"
#include "dav/event_writer.hpp"
#include "dav/multistatus.hpp"
#include "net/http_status.hpp"

namespace norva::dav {

namespace {

constexpr const char* kCalendarType = "text/calendar; charset=utf-8";

// Names no UID and no time range, so it asks for every event object of the collection;
// find_event_by_uid picks the right one out on this side.
constexpr const char* kUidQuery =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<C:calendar-query xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">\n"
    "  <prop><getetag/><C:calendar-data/></prop>\n"
    "  <C:filter><C:comp-filter name=\"VCALENDAR\"><C:comp-filter name=\"VEVENT\"/></C:comp-filter></C:filter>\n"
    "</C:calendar-query>";

// Entity tags are kept without their quotes, so these are put back here. With an empty tag no
// header is added and the write goes out unconditional.
void add_if_match(net::HttpRequest& request, const std::string& etag) {
  if (!etag.empty()) request.headers.emplace_back("If-Match", "\"" + etag + "\"");
}

// Success, or the operation's error text for a transport failure or a
// status outside 2xx (and `also_ok`).
Status outcome(const Result<net::HttpResponse>& response, std::string_view operation, std::string_view method,
               const std::string& url, long also_ok = 0) {
  if (!response) return error(std::string(method) + " " + url + ": " + response.error());
  long status = response->status;
  if ((status >= 200 && status <= 299) || status == also_ok) return ok();
  return error(net::refused_request_text(std::string(operation) + " " + std::string(method), url, status,
                                         json::utf8_lossy(response->body)));
}

}  // namespace

// Has three outcomes: an error when the report fails, an empty optional when no object holds the
// UID, and otherwise the first matching object. Callers must test the result and then the optional
// inside it.
asio::awaitable<Result<std::optional<StoredEvent>>> DavAdapter::find_event_by_uid(std::string calendar_id,
                                                                                  std::string uid) {
  auto body = co_await dav_report(calendar_id, "1", kUidQuery);
  if (!body) co_return error(body.error());
  for (const std::string& response : find_all_tags(*body, "response")) {
    auto href = find_tag(response, "href");
    if (!href) continue;
    auto prop = ok_propstat_prop(response);
    if (!prop) continue;
    auto data = find_tag(*prop, "calendar-data");
    if (!data) continue;
    // The object travels as XML text, so a UID with an ampersand arrives escaped and would not
    // match before this step.
    std::string object = xml_unescape(*data);
    if (!text_has_uid(object, uid)) continue;
    auto etag = find_tag(*prop, "getetag");
    // The href may be relative, so it is resolved before later requests use it. A missing tag
    // becomes an empty string, which add_if_match takes as no condition.
    co_return std::optional<StoredEvent>{StoredEvent{.url = join_href(base_url_, trim_white_space(*href)),
                                                     .etag = etag ? bare_etag(*etag) : std::string(),
                                                     .data = std::move(object)}};
  }
  co_return std::optional<StoredEvent>{};
}

asio::awaitable<Result<std::string>> DavAdapter::create_event(std::string calendar_id, records::CalDavEvent event) {
  if (google_mode_) co_return co_await google_create_event(std::move(calendar_id), std::move(event));
  if (Status allowed = co_await check_collection_url(calendar_id); !allowed) co_return error(allowed.error());
  if (Status fresh = co_await ensure_access_token(); !fresh) co_return error(fresh.error());
  // An event without a UID gets a fresh one before the URL is built from it. A UID such as "a/b"
  // is stored as "a%2Fb.ics".
  if (event.uid.empty()) event.uid = new_uuid_v4();
  // The UID names the resource: encoded, it cannot leave the collection.
  const std::string url = join_path(calendar_id, encode_path_segment(event.uid) + ".ics");
  net::HttpRequest request = apply_dav_auth(net::HttpMethod::Put, url);
  request.headers.emplace_back("Content-Type", kCalendarType);
  // Makes the server refuse the PUT when the name is already taken, so that creating does not
  // overwrite a stored event; the refusal comes back as an error.
  request.headers.emplace_back("If-None-Match", "*");
  request.body = build_vevent_ics(event, options_.now());
  if (Status done = outcome(co_await send(std::move(request)), "create_event", "PUT", url); !done) {
    co_return error(done.error());
  }
  co_return event.uid;
}

asio::awaitable<Status> DavAdapter::update_event(std::string calendar_id, std::string uid, records::CalDavEvent event) {
  if (google_mode_) co_return co_await google_update_event(std::move(calendar_id), std::move(uid), std::move(event));
  if (Status allowed = co_await check_collection_url(calendar_id); !allowed) co_return allowed;
  auto found = co_await find_event_by_uid(calendar_id, uid);
  if (!found) co_return error(found.error());
  if (!*found) co_return error("update_event: UID " + uid + " not found in " + calendar_id);
  // The UID used for the lookup wins over the one in the event, so a change cannot give the stored
  // object another UID.
  event.uid = uid;
  // What the event does not model stays on the server.
  auto text = merge_event_into((*found)->data, event, options_.now());
  if (!text) co_return error(text.error());
  // The PUT goes to the URL the lookup found, since an object stored by another client need not be
  // named after its UID.
  net::HttpRequest request = apply_dav_auth(net::HttpMethod::Put, (*found)->url);
  request.headers.emplace_back("Content-Type", kCalendarType);
  // If the object changed after the lookup, its tag no longer matches and the server refuses the
  // write, which keeps the other change from being lost.
  add_if_match(request, (*found)->etag);
  request.body = std::move(*text);
  co_return outcome(co_await send(std::move(request)), "update_event", "PUT", (*found)->url);
}

asio::awaitable<Status> DavAdapter::delete_event(std::string calendar_id, std::string uid) {
  if (google_mode_) co_return co_await google_delete_event(std::move(calendar_id), std::move(uid));
  if (Status allowed = co_await check_collection_url(calendar_id); !allowed) co_return allowed;
  auto found = co_await find_event_by_uid(calendar_id, uid);
  if (!found) co_return error(found.error());
  if (!*found) co_return error("delete_event: UID " + uid + " not found in " + calendar_id);
  // DELETE removes the whole resource, so a series goes together with the overriding instances
  // kept in the same object.
  net::HttpRequest request = apply_dav_auth(net::HttpMethod::Delete, (*found)->url);
  add_if_match(request, (*found)->etag);
  // Already gone is what the caller wanted.
  co_return outcome(co_await send(std::move(request)), "delete_event", "DELETE", (*found)->url, 404);
}

}  // namespace norva::dav
