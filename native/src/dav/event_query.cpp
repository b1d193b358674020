// The events of one calendar in a date range: one calendar-query REPORT,
// its calendar objects read, recurring masters expanded.
#include "dav/dav_adapter.hpp"
#include "dav/event_reader.hpp"
#include "dav/ical_time.hpp"
#include "dav/recurrence.hpp"

namespace norva::dav {

namespace {

// Both bounds go into the attributes as they are, so they must already be iCalendar UTC times as
// to_ical_utc gives them. The same range serves twice: the filter picks the objects that touch it,
// and the expand element asks for a series as its single instances within it.
std::string calendar_query_body(const std::string& start, const std::string& end) {
  const std::string range = "start=\"" + start + "\" end=\"" + end + "\"/>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<C:calendar-query xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">\n"
         "  <prop>\n"
         "    <getetag/>\n"
         "    <C:calendar-data>\n"
         "      <C:expand " +
         range +
         "    </C:calendar-data>\n"
         "  </prop>\n"
         "  <C:filter>\n"
         "    <C:comp-filter name=\"VCALENDAR\">\n"
         "      <C:comp-filter name=\"VEVENT\">\n"
         "        <C:time-range " +
         range +
         "      </C:comp-filter>\n"
         "    </C:comp-filter>\n"
         "  </C:filter>\n"
         "</C:calendar-query>";
}

}  // namespace

asio::awaitable<Result<std::vector<records::CalDavEvent>>> DavAdapter::get_events(std::string calendar_id,
                                                                                  std::string from, std::string to) {
  if (google_mode_) co_return co_await google_get_events(std::move(calendar_id), std::move(from), std::move(to));
  if (Status allowed = co_await check_collection_url(calendar_id); !allowed) co_return error(allowed.error());
  // Converted once, so that the query and the expansion below cut at the same bounds.
  const std::string start = to_ical_utc(from);
  const std::string end = to_ical_utc(to);
  auto body = co_await dav_report(calendar_id, "1", calendar_query_body(start, end));
  if (!body) co_return error(body.error());
  // A master that comes back with its rule, because the server did not expand it, is expanded here
  // over the same range.
  co_return expand_recurrences(read_calendar_objects(*body, calendar_id), start, end);
}

}  // namespace norva::dav
