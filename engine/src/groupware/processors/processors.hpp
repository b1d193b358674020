// The server response processors: each turns the element list of one kind of
// server reply (read by the frame) into the front end's small record.
#pragma once

#include <string>
#include <string_view>

#include "groupware/processors/frame.hpp"

namespace norva::engine::processors {

// File storage
Value list_files(const Value& list);
Value file_list(const Value& list);
Value file_lock(const Value& list);
Value file_read(const Value& list);
Value file_dir_info(const Value& list);
Value file_attr_read(const Value& list);
Value file_attributes(const Value& list);
Value fetch_item_attributes(const Value& list);
Value shared_folders(const Value& list);
Value skin_file_list(const Value& list);
std::string skin_file_read(const Value& list);

// Account, preferences and identity
Value prefs_response(const Value& list);
Value directory_books(const Value& input);
Value who_am_i(const Value& list);
Value read_status(const Value& list);
Value session_read_status(const Value& list);
Value get_summary(const Value& list);
Value balance(const Value& list);
Value read_time(const Value& list);
Value two_factor_info(const Value& list);
Value verify_identity(const Value& list);
Value smime_cert(const Value& list);
std::string fallback_email(const Value& list);
Value rpop_list(const Value& list);

// Mailboxes and folders
Value mailbox_names(const Value& list);
Value mailbox_sub_list(const Value& list);
Value mailbox_acl_list(const Value& list);
Value acl_list(const Value& list);
Value mailbox_alias_list(const Value& list);
Value folder_status(const Value& list);
Value folder_report_item(const Value& element);
Value folder_sync_response(const Value& list);

// Chat, presence, calls and meetings
Value roster_list(const Value& list);
Value presence_probe(const Value& list);
Value muc_list(const Value& list);
Value call_history(const Value& list);
Value call_start(const Value& list);
Value meeting_activate(const Value& list);
Value meeting_create(const Value& list);
Value meeting_find(const Value& list);

// Notes, datasets, scripts and other server services
Value note_folders(const Value& list);
Value note_list(const Value& list);
std::string note_uid(const Value& list);
Value dataset_get(const Value& list, std::string_view key);
Value dataset_list(const Value& list);
Value dataset_subsets(const Value& list);
Value run_script(const Value& list);
Value cli_execute(const Value& list);
Value list_known_values(const Value& list);
Value session_known_values(const Value& list);
Value http_call_response(const Value& list);

}  // namespace norva::engine::processors
