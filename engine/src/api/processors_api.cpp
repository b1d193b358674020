/*
 * Turns server response texts into result texts, one function per kind of response. Each call
 * reads its input with read_list or, for two of them, read_element, hands it to one processor, and
 * in nearly all cases passes the result to write. Three processors supply the returned text
 * themselves. No state is shared between calls, so they can run in any order.
 */
#include "api/processors_api.hpp"

#include "groupware/processors/processors.hpp"

namespace norva::engine::api {

using namespace processors;

// The calls run from the inside out: read, process, write. The list is a temporary that lives
// until the whole return expression is done, so a result that refers into it is still valid while
// write runs. If you split such a line into statements, keep the list in a named variable.
std::string processACLList(std::string_view data_json) { return write(acl_list(read_list(data_json))); }

std::string processBalance(std::string_view data_json) { return write(balance(read_list(data_json))); }

std::string processCallHistory(std::string_view data_json) { return write(call_history(read_list(data_json))); }

std::string processCallStart(std::string_view data_json) { return write(call_start(read_list(data_json))); }

std::string processCliExecute(std::string_view data_json) { return write(cli_execute(read_list(data_json))); }

// The key is passed as raw text, not read as JSON, so quotes around it would count as part of the
// key.
std::string processDatasetGet(std::string_view data_json, std::string_view key) {
  return write(dataset_get(read_list(data_json), key));
}

std::string processDatasetList(std::string_view data_json) { return write(dataset_list(read_list(data_json))); }

std::string processDatasetSubsets(std::string_view data_json) { return write(dataset_subsets(read_list(data_json))); }

// Reads a single element instead of a list, so its input goes through a different reader from that
// of its neighbours.
std::string processDirectoryBooks(std::string_view input_json) {
  return write(directory_books(read_element(input_json)));
}

// The result is returned without write, so its final form is decided in fallback_email alone.
std::string processFallbackEmail(std::string_view data_json) { return fallback_email(read_list(data_json)); }

std::string processFetchItemAttributes(std::string_view data_json) {
  return write(fetch_item_attributes(read_list(data_json)));
}

std::string processFileAttrRead(std::string_view data_json) { return write(file_attr_read(read_list(data_json))); }

std::string processFileAttributes(std::string_view data_json) { return write(file_attributes(read_list(data_json))); }

std::string processFileDirInfo(std::string_view data_json) { return write(file_dir_info(read_list(data_json))); }

// Easy to confuse with processListFiles, which calls list_files. The two use different processors,
// so check which one a caller needs.
std::string processFileList(std::string_view data_json) { return write(file_list(read_list(data_json))); }

std::string processFileLock(std::string_view data_json) { return write(file_lock(read_list(data_json))); }

std::string processFileRead(std::string_view data_json) { return write(file_read(read_list(data_json))); }

// Like processDirectoryBooks, this takes one element, not a list of them.
std::string processFolderReportItem(std::string_view element_json) {
  return write(folder_report_item(read_element(element_json)));
}

std::string processFolderStatus(std::string_view data_json) { return write(folder_status(read_list(data_json))); }

std::string processFolderSyncResponse(std::string_view data_json) {
  return write(folder_sync_response(read_list(data_json)));
}

std::string processGetSummary(std::string_view data_json) { return write(get_summary(read_list(data_json))); }

std::string processHttpCallResponse(std::string_view data_json) {
  return write(http_call_response(read_list(data_json)));
}

std::string processListFiles(std::string_view data_json) { return write(list_files(read_list(data_json))); }

std::string processListKnownValues(std::string_view data_json) {
  return write(list_known_values(read_list(data_json)));
}

// Uses mailbox_acl_list, not the acl_list behind processACLList, so look at both when ACL handling
// changes.
std::string processMailboxACLList(std::string_view data_json) { return write(mailbox_acl_list(read_list(data_json))); }

std::string processMailboxAliasList(std::string_view data_json) {
  return write(mailbox_alias_list(read_list(data_json)));
}

std::string processMailboxNames(std::string_view data_json) { return write(mailbox_names(read_list(data_json))); }

std::string processMailboxSubList(std::string_view data_json) { return write(mailbox_sub_list(read_list(data_json))); }

std::string processMeetingActivate(std::string_view data_json) { return write(meeting_activate(read_list(data_json))); }

std::string processMeetingCreate(std::string_view data_json) { return write(meeting_create(read_list(data_json))); }

std::string processMeetingFind(std::string_view data_json) { return write(meeting_find(read_list(data_json))); }

std::string processMucList(std::string_view data_json) { return write(muc_list(read_list(data_json))); }

std::string processNoteFolders(std::string_view data_json) { return write(note_folders(read_list(data_json))); }

std::string processNoteList(std::string_view data_json) { return write(note_list(read_list(data_json))); }

// Returns the processor's text directly. A change to write therefore doesn't affect this result,
// though it does affect processNoteList and processNoteFolders.
std::string processNoteUid(std::string_view data_json) { return note_uid(read_list(data_json)); }

std::string processPrefsResponse(std::string_view data_json) { return write(prefs_response(read_list(data_json))); }

std::string processPresenceProbe(std::string_view data_json) { return write(presence_probe(read_list(data_json))); }

std::string processReadStatus(std::string_view data_json) { return write(read_status(read_list(data_json))); }

std::string processReadTime(std::string_view data_json) { return write(read_time(read_list(data_json))); }

std::string processRosterList(std::string_view data_json) { return write(roster_list(read_list(data_json))); }

std::string processRpopList(std::string_view data_json) { return write(rpop_list(read_list(data_json))); }

std::string processRunScript(std::string_view data_json) { return write(run_script(read_list(data_json))); }

std::string processSMIMECert(std::string_view data_json) { return write(smime_cert(read_list(data_json))); }

// Has its own processor, apart from the list_known_values used by processListKnownValues.
std::string processSessionKnownValues(std::string_view data_json) {
  return write(session_known_values(read_list(data_json)));
}

// The session form of the read status has a processor of its own, unlike the session form of the
// read time below.
std::string processSessionReadStatus(std::string_view data_json) {
  return write(session_read_status(read_list(data_json)));
}

// Shares read_time with processReadTime, so the same input gives both exports the same handling,
// and a change to that processor reaches both.
std::string processSessionReadTime(std::string_view data_json) { return write(read_time(read_list(data_json))); }

std::string processSharedFolders(std::string_view data_json) { return write(shared_folders(read_list(data_json))); }

std::string processSkinFileList(std::string_view data_json) { return write(skin_file_list(read_list(data_json))); }

// Also skips write, while processFileRead and processSkinFileList go through it. Callers should
// not expect the same output form from all three.
std::string processSkinFileRead(std::string_view data_json) { return skin_file_read(read_list(data_json)); }

std::string processTwoFactorInfo(std::string_view data_json) { return write(two_factor_info(read_list(data_json))); }

std::string processVerifyIdentity(std::string_view data_json) { return write(verify_identity(read_list(data_json))); }

std::string processWhoAmI(std::string_view data_json) { return write(who_am_i(read_list(data_json))); }

}  // namespace norva::engine::api
