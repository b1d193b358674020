/*
 * Lets tests call the engine's api functions by name with a JSON array of arguments, so that cases
 * kept as data can drive them without any WebAssembly. Small helpers turn the JSON arguments into
 * texts and numbers, and each entry wraps what its function returns in a JSON value. The mail and
 * cache entries are written here; the processor and groupware entries are added by the two
 * functions that wrap the initial list. The entries hold no state of their own, but the cache
 * functions share one store, so the order of those calls matters to a test.
 */
#include "export_table.hpp"

#include "api/cache_api.hpp"
#include "api/mail_api.hpp"
#include "api/message_api.hpp"

namespace norva::engine::testing {

using json::Value;

namespace {

// The argument has to be present and has to be a text; there is no default, unlike in
// length_or_default.
std::string s(const Value& args, size_t i) { return args.at(i).get<std::string>(); }
// Reads the number as 64-bit signed and then keeps its low 32 bits, so a negative argument wraps
// instead of failing: -1 becomes 4294967295.
uint32_t u(const Value& args, size_t i) { return static_cast<uint32_t>(args.at(i).get<int64_t>()); }
// A length the caller may leave out: the engine bridge passes 900 then.
uint32_t length_or_default(const Value& args, size_t i) {
  // The size is checked first, because args[i] may be read only when the argument exists. A
  // missing argument, a text or a number with a fraction gives 900, while an integer that was
  // passed is kept, even 0. This is what lets the hostile input test pass a text as the second
  // argument of wrapLongLines.
  return i < args.size() && args[i].is_number_integer() ? u(args, i) : 900;
}

}  // namespace

// The table is built on the first call and kept until the program ends, so callers may hold
// references and iterators into it. cacheExportJson and cacheExportFolder return a result that can
// fail; their entries unwrap it with value(), and the failure messages are checked on the api
// functions directly, in cache_export_test.cpp.
const std::map<std::string, ExportCall>& exports() {
  using namespace api;
  // The processors are added first and the groupware exports after them. The two steps treat a
  // name that is already present differently: with_processor_exports replaces the entry,
  // with_groupware_exports leaves it as it is. A name should therefore stand in just one of the
  // lists.
  static const std::map<std::string, ExportCall> table = with_groupware_exports(with_processor_exports({
      {"engineVersion", [](const Value&) { return Value(engineVersion()); }},
      {"parseEmailSummary", [](const Value& a) { return Value(parseEmailSummary(s(a, 0), s(a, 1))); }},
      {"parseEmailSummaries", [](const Value& a) { return Value(parseEmailSummaries(s(a, 0), s(a, 1))); }},
      {"parseDate", [](const Value& a) { return Value(parseDate(s(a, 0))); }},
      {"resolveFlags", [](const Value& a) { return Value(resolveFlags(s(a, 0))); }},
      {"parseZENRODate", [](const Value& a) { return Value(parseZENRODate(s(a, 0))); }},
      {"formatZENRODate",
       [](const Value& a) {
         // The first argument keeps its sign, so -1 arrives as -1, where u would turn it into
         // 4294967295. This entry needs six numbers and no text, which is why the hostile input
         // test leaves it out.
         return Value(formatZENRODate(static_cast<int32_t>(a.at(0).get<int64_t>()), u(a, 1), u(a, 2), u(a, 3), u(a, 4),
                                      u(a, 5)));
       }},
      {"parseOVKDictionary", [](const Value& a) { return Value(parseOVKDictionary(s(a, 0))); }},
      {"buildMailboxTree", [](const Value& a) { return Value(buildMailboxTree(s(a, 0), s(a, 1))); }},
      {"createEmailIndex", [](const Value& a) { return Value(createEmailIndex(s(a, 0), s(a, 1), s(a, 2))); }},
      {"createEmailIndexBatch", [](const Value& a) { return Value(createEmailIndexBatch(s(a, 0), s(a, 1), s(a, 2))); }},
      {"cacheInit", [](const Value& a) { return Value(cacheInit(s(a, 0))); }},
      {"cacheShutdown",
       [](const Value&) {
         // A function that returns nothing cannot be wrapped in Value(...), so it is called as a
         // statement and the entry answers an empty Value, which is JSON null. The four cacheClear
         // entries below do the same.
         cacheShutdown();
         return Value();
       }},
      {"cacheIsDirty", [](const Value&) { return Value(cacheIsDirty()); }},
      {"cacheClearDirty",
       [](const Value&) {
         cacheClearDirty();
         return Value();
       }},
      {"cacheDirtyFolders", [](const Value&) { return Value(cacheDirtyFolders()); }},
      {"cacheClearDirtyFolders",
       [](const Value&) {
         cacheClearDirtyFolders();
         return Value();
       }},
      {"cacheClearAll",
       [](const Value&) {
         cacheClearAll();
         return Value();
       }},
      {"cacheClearFolder",
       [](const Value& a) {
         cacheClearFolder(s(a, 0));
         return Value();
       }},
      {"cacheEmails", [](const Value& a) { return Value(cacheEmails(s(a, 0), s(a, 1))); }},
      {"cacheIndexAndStore", [](const Value& a) { return Value(cacheIndexAndStore(s(a, 0), s(a, 1), s(a, 2))); }},
      {"cacheRemoveEmail", [](const Value& a) { return Value(cacheRemoveEmail(s(a, 0), s(a, 1))); }},
      {"cacheUpdateFlags", [](const Value& a) { return Value(cacheUpdateFlags(s(a, 0), s(a, 1), s(a, 2))); }},
      {"cacheEnrichSearchContent",
       [](const Value& a) { return Value(cacheEnrichSearchContent(s(a, 0), s(a, 1), s(a, 2), s(a, 3))); }},
      {"cacheEnrichAttachments",
       [](const Value& a) { return Value(cacheEnrichAttachments(s(a, 0), s(a, 1), s(a, 2), s(a, 3), s(a, 4))); }},
      {"cacheGetEmailCount", [](const Value& a) { return Value(cacheGetEmailCount(s(a, 0))); }},
      {"cacheGetEmails", [](const Value& a) { return Value(cacheGetEmails(s(a, 0))); }},
      {"cacheGetFolderMeta", [](const Value& a) { return Value(cacheGetFolderMeta(s(a, 0))); }},
      {"cacheSetFolderMeta", [](const Value& a) { return Value(cacheSetFolderMeta(s(a, 0), s(a, 1))); }},
      {"cacheGetStats", [](const Value&) { return Value(cacheGetStats()); }},
      {"cacheGetAllLabels", [](const Value& a) { return Value(cacheGetAllLabels(s(a, 0))); }},
      {"cacheExportJson", [](const Value&) { return Value(cacheExportJson().value()); }},
      {"cacheExportMeta", [](const Value&) { return Value(cacheExportMeta()); }},
      {"cacheExportFolder", [](const Value& a) { return Value(cacheExportFolder(s(a, 0)).value()); }},
      {"cacheLoadFromJson", [](const Value& a) { return Value(cacheLoadFromJson(s(a, 0))); }},
      {"cacheLoadMeta", [](const Value& a) { return Value(cacheLoadMeta(s(a, 0))); }},
      {"cacheLoadFolder", [](const Value& a) { return Value(cacheLoadFolder(s(a, 0))); }},
      {"cacheSearch", [](const Value& a) { return Value(cacheSearch(s(a, 0))); }},
      // conversations, addresses, composer and reader
      {"normalizeSubject", [](const Value& a) { return Value(normalizeSubject(s(a, 0))); }},
      {"buildThreads", [](const Value& a) { return Value(buildThreads(s(a, 0))); }},
      {"addEmailToThread", [](const Value& a) { return Value(addEmailToThread(s(a, 0), s(a, 1))); }},
      {"removeEmailFromThread", [](const Value& a) { return Value(removeEmailFromThread(s(a, 0), s(a, 1), s(a, 2))); }},
      {"splitAddresses", [](const Value& a) { return Value(splitAddresses(s(a, 0))); }},
      {"parseRecipients", [](const Value& a) { return Value(parseRecipients(s(a, 0))); }},
      {"parseAddresses", [](const Value& a) { return Value(parseAddresses(s(a, 0))); }},
      {"processResultMessage", [](const Value& a) { return Value(processResultMessage(s(a, 0))); }},
      {"parseSearchAttachments", [](const Value& a) { return Value(parseSearchAttachments(s(a, 0))); }},
      {"buildMimeMessage", [](const Value& a) { return Value(buildMimeMessage(s(a, 0), s(a, 1))); }},
      {"encodeQuotedPrintable", [](const Value& a) { return Value(encodeQuotedPrintable(s(a, 0))); }},
      {"htmlToText", [](const Value& a) { return Value(htmlToText(s(a, 0))); }},
      {"extractInlineImages", [](const Value& a) { return Value(extractInlineImages(s(a, 0))); }},
      {"sanitizeFilename", [](const Value& a) { return Value(sanitizeFilename(s(a, 0))); }},
      {"wrapLongLines", [](const Value& a) { return Value(wrapLongLines(s(a, 0), length_or_default(a, 1))); }},
      {"parseFullEmail", [](const Value& a) { return Value(parseFullEmail(s(a, 0), s(a, 1), s(a, 2))); }},
      {"extractICalendarRequest", [](const Value& a) { return Value(extractICalendarRequest(s(a, 0))); }},
      {"extractGroupMembers", [](const Value& a) { return Value(extractGroupMembers(s(a, 0))); }},
      {"parseEmailSignature", [](const Value& a) { return Value(parseEmailSignature(s(a, 0), s(a, 1), s(a, 2))); }},
  }));
  return table;
}

}  // namespace norva::engine::testing
