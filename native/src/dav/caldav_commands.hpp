// The commands of external calendars ("caldav_get_events", ...): each runs
// one operation of the account's calendar side with its decoded arguments
// and answers its result as JSON or its text unchanged. Finding the account
// and holding the account map's read lock is the caller's.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "dav/backends.hpp"
#include "ipc/args.hpp"
#include "ipc/reply.hpp"

namespace norva::dav {

using CalendarBody = asio::awaitable<ipc::Reply> (*)(const ipc::Args&, CalendarBackend&);

struct CalendarCommand {
  std::string_view name;
  CalendarBody body;
};

std::span<const CalendarCommand> caldav_commands();

// Lets the dispatch read the `event` argument as a `CalDavEvent`.
void register_cal_dav_event_reader();

// [{id, name, color, writable}] in this member order; no colour is null.
json::OrderedValue calendars_json(const std::vector<CalendarInfo>& calendars);

}  // namespace norva::dav
