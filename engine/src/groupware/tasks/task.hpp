// Tasks between the server's calendar XML and the front end's records: the
// items of a task list, a full task, the xCal document of a new task, the
// edit of a stored task's element tree, and the status a percentage implies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norva::engine::tasks {

// 0 or less "NEEDS-ACTION", 1 to 99 "IN-PROCESS", 100 or more "COMPLETED".
std::string derive_status(int32_t percent_complete);

// The exports: list items to a JSON list ("[]" when unreadable), a `vtodo`
// element to one JSON record ("{}"), a record to xCal (the empty text).
std::string parse_tasks(std::string_view items_json, std::string_view mailbox);
std::string parse_vtodo(std::string_view vtodo_json, std::string_view mailbox, std::string_view item_uid);
std::string build_vtodo_xml(std::string_view task_json);

// The task's element tree with the changes applied and everything else kept.
std::string apply_task_changes(std::string_view ical_json, std::string_view changes_json);

}  // namespace norva::engine::tasks
