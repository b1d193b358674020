// The stateless groupware exports: calendar events and tasks, contacts, mail
// settings, element trees, access rights, shared-file links and one-time codes.
#include "api/calendar_api.hpp"
#include "api/contacts_api.hpp"
#include "api/settings_api.hpp"
#include "api/sharing_api.hpp"
#include "wasm/boundary.hpp"

using namespace norva::engine;
using wasm::InText;
using wasm::put_bool;
using wasm::put_text;
using wasm::TextSlot;

// Splits one text into an address and a length parameter; TEXT joins them again under the same
// name.
#define TEXT_ARG(n) char *n##_p, size_t n##_n
// The temporary frees its buffer when the statement ends, so each argument is to be used exactly
// once.
#define TEXT(n) InText(n##_p, n##_n)

// One name serves three purposes: TEXT_TO_TEXT(parseRrule) exports "parseRrule", defines
// parseRrule_export and calls api::parseRrule. The argument must therefore be spelled exactly like
// the api function, and renaming that function also renames the export the glue looks up.
#define TEXT_TO_TEXT(name) \
  NORVA_EXPORT(#name) void name##_export(TextSlot* out, TEXT_ARG(a)) { put_text(out, api::name(TEXT(a))); }
// There is no slot here: the answer is the return value, 0 or 1.
#define TEXT_TO_BOOL(name) \
  NORVA_EXPORT(#name) uint32_t name##_export(TEXT_ARG(a)) { return put_bool(api::name(TEXT(a))); }
// `a` and `b` reach the api function in the order the glue passes them.
#define TWO_TEXTS_TO_TEXT(name)                                                     \
  NORVA_EXPORT(#name) void name##_export(TextSlot* out, TEXT_ARG(a), TEXT_ARG(b)) { \
    put_text(out, api::name(TEXT(a), TEXT(b)));                                     \
  }
// Four texts and the slot make nine wasm parameters. The expansion is a complete function
// definition, so its uses take no semicolon.
#define LINK_BUILDER(name)                                                                           \
  NORVA_EXPORT(#name)                                                                                \
  void name##_export(TextSlot* out, TEXT_ARG(base), TEXT_ARG(user), TEXT_ARG(path), TEXT_ARG(pwd)) { \
    put_text(out, api::name(TEXT(base), TEXT(user), TEXT(path), TEXT(pwd)));                         \
  }

// ---- calendar events, recurrence rules and tasks ----

TWO_TEXTS_TO_TEXT(parseCalendarEvents)
TWO_TEXTS_TO_TEXT(parseFullEvent)
TEXT_TO_TEXT(buildICalXml)
TEXT_TO_TEXT(parseRrule)
TEXT_TO_TEXT(buildRrule)
TWO_TEXTS_TO_TEXT(parseTasks)
TEXT_TO_TEXT(buildVTodoXml)
TWO_TEXTS_TO_TEXT(applyTaskChanges)

NORVA_EXPORT("parseVtodo")
void parse_vtodo_export(TextSlot* out, TEXT_ARG(vtodo), TEXT_ARG(mailbox), TEXT_ARG(uid)) {
  // Written out by hand because none of the macros above takes three texts.
  put_text(out, api::parseVtodo(TEXT(vtodo), TEXT(mailbox), TEXT(uid)));
}

NORVA_EXPORT("deriveTaskStatus") void derive_task_status_export(TextSlot* out, int32_t percent_complete) {
  // The percentage is signed and crosses by value, so a negative one reaches the api unchanged.
  put_text(out, api::deriveTaskStatus(percent_complete));
}

// ---- contacts ----

TEXT_TO_TEXT(parseContactEntries)
TEXT_TO_TEXT(parseContactFromSearch)
TEXT_TO_TEXT(buildVCardXml)
TWO_TEXTS_TO_TEXT(updateVCardWithFormData)
TEXT_TO_TEXT(serializeVCardToXml)
TEXT_TO_TEXT(parseCsvText)
TEXT_TO_TEXT(normalizePhone)

// ---- mail rules, tags, favourites and element trees ----

TEXT_TO_TEXT(buildRuleXml)
TEXT_TO_TEXT(parseRule)
TEXT_TO_TEXT(buildMessageTagsXml)
TEXT_TO_TEXT(parseMessageTagsXml)
TEXT_TO_TEXT(buildFavoritesXml)
TEXT_TO_TEXT(parseFavoritesXml)
TWO_TEXTS_TO_TEXT(findNode)
TEXT_TO_TEXT(serializeXmlNode)
TEXT_TO_TEXT(escapeXml)
TEXT_TO_TEXT(normalizeColor)

// ---- access rights and shared-file links ----

TEXT_TO_TEXT(formatRights)
TEXT_TO_TEXT(getRightsFromPreset)
TEXT_TO_TEXT(getPresetFromRights)
TEXT_TO_TEXT(parseRightsString)
TEXT_TO_BOOL(canRead)
TEXT_TO_BOOL(canWrite)
TEXT_TO_BOOL(canDelete)
TEXT_TO_BOOL(isAdmin)
TEXT_TO_BOOL(isSharedPath)
TEXT_TO_TEXT(getOwnerFromPath)

NORVA_EXPORT("hasRight") uint32_t has_right_export(TEXT_ARG(rights), TEXT_ARG(right)) {
  // The set of rights comes first and the single right second; their names differ by one letter,
  // and swapping them would still compile.
  return put_bool(api::hasRight(TEXT(rights), TEXT(right)));
}

LINK_BUILDER(buildViewerUrl)
LINK_BUILDER(buildUploadUrl)
LINK_BUILDER(buildPublicUrl)

// ---- one-time codes ----

NORVA_EXPORT("generateTotpSecret") void generate_totp_secret_export(TextSlot* out) {
  // Takes no input, so the slot is the only parameter.
  put_text(out, api::generateTotpSecret());
}

NORVA_EXPORT("verifyTotpCode")
uint32_t verify_totp_code_export(TEXT_ARG(secret), TEXT_ARG(code), int32_t window) {
  // `window` is a signed plain number behind the two texts, and the result is 0 or 1.
  return put_bool(api::verifyTotpCode(TEXT(secret), TEXT(code), window));
}

TEXT_TO_TEXT(processTotpSetup)
