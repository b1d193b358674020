// The server response processors' exports: one text in (two for
// processDatasetGet), one text out.
#include "api/processors_api.hpp"
#include "wasm/boundary.hpp"

using namespace norva::engine;
using wasm::InText;
using wasm::put_text;
using wasm::TextSlot;

// One name serves three ends here: it becomes the text handed to NORVA_EXPORT, the C++ function's
// name with _export added, and the api function that is called. PROCESSOR_EXPORT(processBalance)
// thus defines processBalance_export, exported under "processBalance" and calling
// api::processBalance. The name must match a function in api that takes one text, or the line does
// not compile. The answer goes back through the out slot, not as a return value.
#define PROCESSOR_EXPORT(name)                                                         \
  NORVA_EXPORT(#name) void name##_export(TextSlot* out, char* data_p, size_t data_n) { \
    put_text(out, api::name(InText(data_p, data_n)));                                  \
  }

// The native tests do not read this list. A processor added here also needs an entry in
// with_processor_exports before the shared cases can call it by name.
PROCESSOR_EXPORT(processACLList)
PROCESSOR_EXPORT(processBalance)
PROCESSOR_EXPORT(processCallHistory)
PROCESSOR_EXPORT(processCallStart)
PROCESSOR_EXPORT(processCliExecute)
NORVA_EXPORT("processDatasetGet")
void processDatasetGet_export(TextSlot* out, char* data_p, size_t data_n, char* key_p, size_t key_n) {
  // Written out by hand because the macro passes a single pointer and length. The data pair comes
  // before the key pair, the same order as the two arguments of the native table's entry.
  put_text(out, api::processDatasetGet(InText(data_p, data_n), InText(key_p, key_n)));
}
PROCESSOR_EXPORT(processDatasetList)
PROCESSOR_EXPORT(processDatasetSubsets)
PROCESSOR_EXPORT(processDirectoryBooks)
PROCESSOR_EXPORT(processFallbackEmail)
PROCESSOR_EXPORT(processFetchItemAttributes)
PROCESSOR_EXPORT(processFileAttrRead)
PROCESSOR_EXPORT(processFileAttributes)
PROCESSOR_EXPORT(processFileDirInfo)
PROCESSOR_EXPORT(processFileList)
PROCESSOR_EXPORT(processFileLock)
PROCESSOR_EXPORT(processFileRead)
PROCESSOR_EXPORT(processFolderReportItem)
PROCESSOR_EXPORT(processFolderStatus)
PROCESSOR_EXPORT(processFolderSyncResponse)
PROCESSOR_EXPORT(processGetSummary)
PROCESSOR_EXPORT(processHttpCallResponse)
PROCESSOR_EXPORT(processListFiles)
PROCESSOR_EXPORT(processListKnownValues)
PROCESSOR_EXPORT(processMailboxACLList)
PROCESSOR_EXPORT(processMailboxAliasList)
PROCESSOR_EXPORT(processMailboxNames)
PROCESSOR_EXPORT(processMailboxSubList)
PROCESSOR_EXPORT(processMeetingActivate)
PROCESSOR_EXPORT(processMeetingCreate)
PROCESSOR_EXPORT(processMeetingFind)
PROCESSOR_EXPORT(processMucList)
PROCESSOR_EXPORT(processNoteFolders)
PROCESSOR_EXPORT(processNoteList)
PROCESSOR_EXPORT(processNoteUid)
PROCESSOR_EXPORT(processPrefsResponse)
PROCESSOR_EXPORT(processPresenceProbe)
PROCESSOR_EXPORT(processReadStatus)
PROCESSOR_EXPORT(processReadTime)
PROCESSOR_EXPORT(processRosterList)
PROCESSOR_EXPORT(processRpopList)
PROCESSOR_EXPORT(processRunScript)
PROCESSOR_EXPORT(processSMIMECert)
PROCESSOR_EXPORT(processSessionKnownValues)
PROCESSOR_EXPORT(processSessionReadStatus)
PROCESSOR_EXPORT(processSessionReadTime)
PROCESSOR_EXPORT(processSharedFolders)
PROCESSOR_EXPORT(processSkinFileList)
PROCESSOR_EXPORT(processSkinFileRead)
PROCESSOR_EXPORT(processTwoFactorInfo)
PROCESSOR_EXPORT(processVerifyIdentity)
PROCESSOR_EXPORT(processWhoAmI)
