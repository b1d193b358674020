/*
 * Forwards calendar event, recurrence rule and task calls to the calendar and tasks namespaces,
 * passing arguments and results through unchanged. It keeps no state and returns plain strings, so
 * there is no separate error status.
 */
#include "api/calendar_api.hpp"

#include "groupware/calendar/event.hpp"
#include "groupware/calendar/recurrence.hpp"
#include "groupware/tasks/task.hpp"

namespace norva::engine::api {

std::string parseCalendarEvents(std::string_view items_json, std::string_view session) {
  return calendar::parse_calendar_events(items_json, session);
}
std::string parseFullEvent(std::string_view vevent_json, std::string_view session) {
  return calendar::parse_full_event(vevent_json, session);
}
std::string buildICalXml(std::string_view event_json) { return calendar::build_ical_xml(event_json); }
std::string parseRrule(std::string_view rrule) { return calendar::parse_rrule(rrule); }
std::string buildRrule(std::string_view rec_json) { return calendar::build_rrule(rec_json); }

std::string parseTasks(std::string_view items_json, std::string_view mailbox) {
  return tasks::parse_tasks(items_json, mailbox);
}
std::string parseVtodo(std::string_view vtodo_json, std::string_view mailbox, std::string_view item_uid) {
  return tasks::parse_vtodo(vtodo_json, mailbox, item_uid);
}
std::string buildVTodoXml(std::string_view task_json) { return tasks::build_vtodo_xml(task_json); }
// The present task comes first and the changes second. Both are string views, so the compiler
// won't notice if they are swapped.
std::string applyTaskChanges(std::string_view ical_json, std::string_view changes_json) {
  return tasks::apply_task_changes(ical_json, changes_json);
}
// The percentage is not range-checked here; a value such as 150 or -5 reaches derive_status as
// given.
std::string deriveTaskStatus(int32_t percent_complete) { return tasks::derive_status(percent_complete); }

}  // namespace norva::engine::api
