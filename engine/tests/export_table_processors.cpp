// The server response processors in the export table.
#include "api/processors_api.hpp"
#include "export_table.hpp"

namespace norva::engine::testing {

// Takes the table by value, adds to that copy and hands it back, so the caller's own table changes
// only if the result is assigned to it. Assignment through [] replaces an entry that already has
// the same name.
std::map<std::string, ExportCall> with_processor_exports(std::map<std::string, ExportCall> table) {
  using json::Value;
  using OneText = std::string (*)(std::string_view);
  // Pairs each name with the api function itself, so a native call skips the InText and put_text
  // steps of the WebAssembly exports. The names repeat those given to PROCESSOR_EXPORT and are
  // kept in step by hand. Since all the functions share one type, a name set beside the wrong
  // function would still compile.
  static const std::pair<const char*, OneText> kOneText[] = {
      {"processACLList", api::processACLList},
      {"processBalance", api::processBalance},
      {"processCallHistory", api::processCallHistory},
      {"processCallStart", api::processCallStart},
      {"processCliExecute", api::processCliExecute},
      {"processDatasetList", api::processDatasetList},
      {"processDatasetSubsets", api::processDatasetSubsets},
      {"processDirectoryBooks", api::processDirectoryBooks},
      {"processFallbackEmail", api::processFallbackEmail},
      {"processFetchItemAttributes", api::processFetchItemAttributes},
      {"processFileAttrRead", api::processFileAttrRead},
      {"processFileAttributes", api::processFileAttributes},
      {"processFileDirInfo", api::processFileDirInfo},
      {"processFileList", api::processFileList},
      {"processFileLock", api::processFileLock},
      {"processFileRead", api::processFileRead},
      {"processFolderReportItem", api::processFolderReportItem},
      {"processFolderStatus", api::processFolderStatus},
      {"processFolderSyncResponse", api::processFolderSyncResponse},
      {"processGetSummary", api::processGetSummary},
      {"processHttpCallResponse", api::processHttpCallResponse},
      {"processListFiles", api::processListFiles},
      {"processListKnownValues", api::processListKnownValues},
      {"processMailboxACLList", api::processMailboxACLList},
      {"processMailboxAliasList", api::processMailboxAliasList},
      {"processMailboxNames", api::processMailboxNames},
      {"processMailboxSubList", api::processMailboxSubList},
      {"processMeetingActivate", api::processMeetingActivate},
      {"processMeetingCreate", api::processMeetingCreate},
      {"processMeetingFind", api::processMeetingFind},
      {"processMucList", api::processMucList},
      {"processNoteFolders", api::processNoteFolders},
      {"processNoteList", api::processNoteList},
      {"processNoteUid", api::processNoteUid},
      {"processPrefsResponse", api::processPrefsResponse},
      {"processPresenceProbe", api::processPresenceProbe},
      {"processReadStatus", api::processReadStatus},
      {"processReadTime", api::processReadTime},
      {"processRosterList", api::processRosterList},
      {"processRpopList", api::processRpopList},
      {"processRunScript", api::processRunScript},
      {"processSMIMECert", api::processSMIMECert},
      {"processSessionKnownValues", api::processSessionKnownValues},
      {"processSessionReadStatus", api::processSessionReadStatus},
      {"processSessionReadTime", api::processSessionReadTime},
      {"processSharedFolders", api::processSharedFolders},
      {"processSkinFileList", api::processSkinFileList},
      {"processSkinFileRead", api::processSkinFileRead},
      {"processTwoFactorInfo", api::processTwoFactorInfo},
      {"processVerifyIdentity", api::processVerifyIdentity},
      {"processWhoAmI", api::processWhoAmI},
  };
  for (const auto& entry : kOneText) {
    // Copied out so that the lambda carries just the pointer and not the whole pair.
    const OneText process = entry.second;
    // The argument becomes a temporary string that lasts until process has returned, which covers
    // the string_view it receives. The answer is a string of its own and does not point into the
    // argument.
    table[entry.first] = [process](const Value& a) { return Value(process(a.at(0).get<std::string>())); };
  }
  // The one processor with two texts, so it does not fit the OneText type. The data is argument 0
  // and the key argument 1, and both must be given.
  table["processDatasetGet"] = [](const Value& a) {
    return Value(api::processDatasetGet(a.at(0).get<std::string>(), a.at(1).get<std::string>()));
  };
  // Returning the parameter moves it, so the map is not copied again on the way out.
  return table;
}

}  // namespace norva::engine::testing
