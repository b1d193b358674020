// The server response processors as plain functions: the JSON text of a
// reply's element list in, JSON text out (plain text for processFallbackEmail,
// processNoteUid and processSkinFileRead). The WebAssembly exports wrap these.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::api {

// Declares a set of free functions that each turn one kind of server reply into text for the
// caller. Input comes in as string views and the result goes back as a std::string that owns its
// characters, so it outlives the buffer the reply was read from. The signatures share no handle or
// state object and have no separate error value, so a caller has the returned text alone to judge
// a reply by. Nearly all of them have the same type, so the compiler cannot notice when a reply is
// passed to the wrong one.
std::string processACLList(std::string_view data_json);
std::string processBalance(std::string_view data_json);
std::string processCallHistory(std::string_view data_json);
std::string processCallStart(std::string_view data_json);
std::string processCliExecute(std::string_view data_json);
// The one function here with a second argument. Both are string views, so swapping the reply and
// the key still compiles.
std::string processDatasetGet(std::string_view data_json, std::string_view key);
std::string processDatasetList(std::string_view data_json);
std::string processDatasetSubsets(std::string_view data_json);
std::string processDirectoryBooks(std::string_view input_json);
// The result is bare text, so a caller must not run it through a JSON parser as it does with the
// neighbours' results.
std::string processFallbackEmail(std::string_view data_json);
std::string processFetchItemAttributes(std::string_view data_json);
std::string processFileAttrRead(std::string_view data_json);
std::string processFileAttributes(std::string_view data_json);
std::string processFileDirInfo(std::string_view data_json);
std::string processFileList(std::string_view data_json);
std::string processFileLock(std::string_view data_json);
std::string processFileRead(std::string_view data_json);
// The parameter is named for a single element, where most neighbours take data_json.
std::string processFolderReportItem(std::string_view element_json);
std::string processFolderStatus(std::string_view data_json);
std::string processFolderSyncResponse(std::string_view data_json);
std::string processGetSummary(std::string_view data_json);
std::string processHttpCallResponse(std::string_view data_json);
std::string processListFiles(std::string_view data_json);
std::string processListKnownValues(std::string_view data_json);
std::string processMailboxACLList(std::string_view data_json);
std::string processMailboxAliasList(std::string_view data_json);
std::string processMailboxNames(std::string_view data_json);
std::string processMailboxSubList(std::string_view data_json);
std::string processMeetingActivate(std::string_view data_json);
std::string processMeetingCreate(std::string_view data_json);
std::string processMeetingFind(std::string_view data_json);
std::string processMucList(std::string_view data_json);
std::string processNoteFolders(std::string_view data_json);
std::string processNoteList(std::string_view data_json);
// Bare text again: a uid that looks like a number is still not to be treated as a JSON value.
std::string processNoteUid(std::string_view data_json);
std::string processPrefsResponse(std::string_view data_json);
std::string processPresenceProbe(std::string_view data_json);
std::string processReadStatus(std::string_view data_json);
std::string processReadTime(std::string_view data_json);
std::string processRosterList(std::string_view data_json);
std::string processRpopList(std::string_view data_json);
std::string processRunScript(std::string_view data_json);
std::string processSMIMECert(std::string_view data_json);
std::string processSessionKnownValues(std::string_view data_json);
std::string processSessionReadStatus(std::string_view data_json);
std::string processSessionReadTime(std::string_view data_json);
std::string processSharedFolders(std::string_view data_json);
std::string processSkinFileList(std::string_view data_json);
// File content comes back as it is, without JSON quoting around it.
std::string processSkinFileRead(std::string_view data_json);
std::string processTwoFactorInfo(std::string_view data_json);
std::string processVerifyIdentity(std::string_view data_json);
std::string processWhoAmI(std::string_view data_json);

}  // namespace norva::engine::api
