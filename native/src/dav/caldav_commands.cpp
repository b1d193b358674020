/*
 * Maps command names to coroutines that take named arguments out of an Args, start one operation
 * on a CalendarBackend, await it and wrap the outcome in a Reply. Listing commands turn their
 * result into JSON here, while the changing ones hand the backend's result straight to Reply. The
 * bodies keep no state of their own; the backend reference must stay valid until the coroutine
 * ends. The record reader has to be registered before a command with an `event` argument runs.
 */
#include "dav/caldav_commands.hpp"

#include <any>
#include <utility>

namespace norva::dav {

namespace {

using ipc::Args;
using ipc::Reply;
using records::CalDavEvent;

// Awaitables are named before they are awaited: GCC 12 destroys temporaries
// of a co_await operand twice.
asio::awaitable<Reply> get_calendars(const Args&, CalendarBackend& calendar) {
  auto operation = calendar.get_calendars();
  auto calendars = co_await std::move(operation);
  if (!calendars) co_return Reply(error(calendars.error()));
  // The ordered form keeps the member order that calendars_json sets up.
  co_return Reply::ordered(calendars_json(*calendars));
}

asio::awaitable<Reply> get_events(const Args& a, CalendarBackend& calendar) {
  auto operation = calendar.get_events(a.text("calendarId"), a.text("from"), a.text("to"));
  auto events = co_await std::move(operation);
  if (!events) co_return Reply(error(events.error()));
  co_return Reply(records::cal_dav_event_list_to_json(*events));
}

asio::awaitable<Reply> create_event(const Args& a, CalendarBackend& calendar) {
  auto operation = calendar.create_event(a.text("calendarId"), a.record<CalDavEvent>("event"));
  auto uid = co_await std::move(operation);
  // The whole Result goes into the Reply, so a failure and the new uid take the same path and need
  // no branch here.
  co_return Reply(uid);
}

asio::awaitable<Reply> update_event(const Args& a, CalendarBackend& calendar) {
  auto operation = calendar.update_event(a.text("calendarId"), a.text("uid"), a.record<CalDavEvent>("event"));
  auto done = co_await std::move(operation);
  co_return Reply(done);
}

asio::awaitable<Reply> delete_event(const Args& a, CalendarBackend& calendar) {
  auto operation = calendar.delete_event(a.text("calendarId"), a.text("uid"));
  auto done = co_await std::move(operation);
  co_return Reply(done);
}

// A command can be reached only through its row here. The array has static storage, so the span
// from caldav_commands stays valid for the whole run.
constexpr CalendarCommand kCommands[] = {
    {"caldav_get_calendars", get_calendars}, {"caldav_get_events", get_events},
    {"caldav_create_event", create_event},   {"caldav_update_event", update_event},
    {"caldav_delete_event", delete_event},
};

}  // namespace

std::span<const CalendarCommand> caldav_commands() { return kCommands; }

void register_cal_dav_event_reader() {
  // std::any gives a value back only under its exact type, so this must hold a plain CalDavEvent,
  // the type the bodies name in a.record.
  ipc::register_record_reader("CalDavEvent", [](const json::Value& v) -> Result<std::any> {
    auto event = records::deserialize_cal_dav_event(v);
    if (!event) return error(event.error());
    return std::any(std::move(*event));
  });
}

json::OrderedValue calendars_json(const std::vector<CalendarInfo>& calendars) {
  json::OrderedValue out = json::OrderedValue::array();
  for (const auto& calendar : calendars) {
    json::OrderedValue entry = json::OrderedValue::object();
    entry["id"] = calendar.id;
    entry["name"] = calendar.name;
    // A missing colour is written as null, so the member is present in each entry.
    entry["color"] = calendar.color ? json::OrderedValue(*calendar.color) : json::OrderedValue(nullptr);
    entry["writable"] = calendar.writable;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace norva::dav
