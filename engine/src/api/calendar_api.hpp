// Calendar events, recurrence rules and tasks as plain functions: texts in,
// texts out. The WebAssembly exports wrap these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine::api {

std::string parseCalendarEvents(std::string_view items_json, std::string_view session);
std::string parseFullEvent(std::string_view vevent_json, std::string_view session);
std::string buildICalXml(std::string_view event_json);
std::string parseRrule(std::string_view rrule);
std::string buildRrule(std::string_view rec_json);

std::string parseTasks(std::string_view items_json, std::string_view mailbox);
std::string parseVtodo(std::string_view vtodo_json, std::string_view mailbox, std::string_view item_uid);
std::string buildVTodoXml(std::string_view task_json);
std::string applyTaskChanges(std::string_view ical_json, std::string_view changes_json);
std::string deriveTaskStatus(int32_t percent_complete);

}  // namespace norva::engine::api
