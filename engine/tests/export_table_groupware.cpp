// The stateless groupware exports in the export table: calendar events and
// tasks, contacts, mail settings, element trees, access rights, shared-file
// links and one-time codes.
#include <cmath>
#include <cstdint>

#include "api/calendar_api.hpp"
#include "api/contacts_api.hpp"
#include "api/settings_api.hpp"
#include "api/sharing_api.hpp"
#include "export_table.hpp"

namespace norva::engine::testing {

namespace {

using json::Value;

// The helper of the same name in export_table.cpp sits in an unnamed namespace and cannot be
// reached from here. It has the same rule: the argument must be there and be a text.
std::string s(const Value& args, size_t i) { return args.at(i).get<std::string>(); }

// What the glue's `x | 0` makes of an argument: a number wrapped to 32 bits
// toward zero, anything else 0.
int32_t int32_of(const Value& v) {
  // A text argument ends here as 0, so the hostile input test can call deriveTaskStatus and
  // verifyTotpCode with texts alone.
  if (!v.is_number()) return 0;
  const double d = std::trunc(v.get<double>());
  // NaN and the infinities have to leave before the last line: the remainder of an infinity is
  // NaN, and converting NaN to an integer is undefined.
  if (!std::isfinite(d)) return 0;
  // The remainder brings the value within 32 bits of magnitude, so the 64-bit conversion cannot
  // overflow; the unsigned step then wraps negatives and the last one restores the sign.
  // 4294967297 gives 1, 2147483648 gives -2147483648, and -1.9, already cut to -1, goes through
  // 4294967295 back to -1.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::fmod(d, 4294967296.0))));
}

}  // namespace

// Works on its own copy of the table and returns it. Since emplace never overwrites, an entry the
// caller already had under one of these names stays in force.
std::map<std::string, ExportCall> with_groupware_exports(std::map<std::string, ExportCall> table) {
  using OneText = std::string (*)(std::string_view);
  using Test = bool (*)(std::string_view);
  using Link = std::string (*)(std::string_view, std::string_view, std::string_view, std::string_view);
  using TwoTexts = std::string (*)(std::string_view, std::string_view);
  // Functions are grouped by signature so that one lambda per group can wrap them all. The pointer
  // type checks each function's signature at compile time, but not that the name beside it is the
  // right one.
  static const std::pair<const char*, OneText> kOneText[] = {
      {"buildICalXml", api::buildICalXml},
      {"parseRrule", api::parseRrule},
      {"buildRrule", api::buildRrule},
      {"buildVTodoXml", api::buildVTodoXml},
      {"parseContactEntries", api::parseContactEntries},
      {"parseContactFromSearch", api::parseContactFromSearch},
      {"buildVCardXml", api::buildVCardXml},
      {"serializeVCardToXml", api::serializeVCardToXml},
      {"parseCsvText", api::parseCsvText},
      {"normalizePhone", api::normalizePhone},
      {"buildRuleXml", api::buildRuleXml},
      {"parseRule", api::parseRule},
      {"buildMessageTagsXml", api::buildMessageTagsXml},
      {"parseMessageTagsXml", api::parseMessageTagsXml},
      {"buildFavoritesXml", api::buildFavoritesXml},
      {"parseFavoritesXml", api::parseFavoritesXml},
      {"serializeXmlNode", api::serializeXmlNode},
      {"escapeXml", api::escapeXml},
      {"normalizeColor", api::normalizeColor},
      {"formatRights", api::formatRights},
      {"getRightsFromPreset", api::getRightsFromPreset},
      {"getPresetFromRights", api::getPresetFromRights},
      {"parseRightsString", api::parseRightsString},
      {"getOwnerFromPath", api::getOwnerFromPath},
      {"processTotpSetup", api::processTotpSetup},
  };
  // These return bool, so their entries answer a JSON boolean and not the text "true".
  static const std::pair<const char*, Test> kTests[] = {
      {"canRead", api::canRead}, {"canWrite", api::canWrite},         {"canDelete", api::canDelete},
      {"isAdmin", api::isAdmin}, {"isSharedPath", api::isSharedPath},
  };
  static const std::pair<const char*, Link> kLinks[] = {
      {"buildViewerUrl", api::buildViewerUrl},
      {"buildUploadUrl", api::buildUploadUrl},
      {"buildPublicUrl", api::buildPublicUrl},
  };
  static const std::pair<const char*, TwoTexts> kTwoTexts[] = {
      {"parseCalendarEvents", api::parseCalendarEvents},
      {"parseFullEvent", api::parseFullEvent},
      {"parseTasks", api::parseTasks},
      {"applyTaskChanges", api::applyTaskChanges},
      {"updateVCardWithFormData", api::updateVCardWithFormData},
      {"findNode", api::findNode},
  };
  for (const auto& [name, f] : kOneText) {
    // The lambda holds a copy of the function pointer. The string made by s lives until the call
    // has returned, which is long enough for the string_view parameter that looks into it.
    table.emplace(name, [fn = f](const Value& a) { return Value(fn(s(a, 0))); });
  }
  for (const auto& [name, f] : kTwoTexts) {
    table.emplace(name, [fn = f](const Value& a) { return Value(fn(s(a, 0), s(a, 1))); });
  }
  for (const auto& [name, f] : kTests) {
    table.emplace(name, [fn = f](const Value& a) { return Value(fn(s(a, 0))); });
  }
  for (const auto& [name, f] : kLinks) {
    table.emplace(name, [fn = f](const Value& a) { return Value(fn(s(a, 0), s(a, 1), s(a, 2), s(a, 3))); });
  }
  // The remaining exports are added singly because they mix other argument counts and types, such
  // as three texts, a number or nothing.
  table.emplace("parseVtodo", [](const Value& a) { return Value(api::parseVtodo(s(a, 0), s(a, 1), s(a, 2))); });
  table.emplace("deriveTaskStatus", [](const Value& a) { return Value(api::deriveTaskStatus(int32_of(a.at(0)))); });
  table.emplace("hasRight", [](const Value& a) { return Value(api::hasRight(s(a, 0), s(a, 1))); });
  // The secret is drawn from the installed host. FakeHost's random_unit is always 0.5, so each of
  // the ten bytes is floor(0.5 * 256) = 128 and the answer repeats from call to call.
  table.emplace("generateTotpSecret", [](const Value&) { return Value(api::generateTotpSecret()); });
  table.emplace("verifyTotpCode",
                [](const Value& a) { return Value(api::verifyTotpCode(s(a, 0), s(a, 1), int32_of(a.at(2)))); });
  return table;
}

}  // namespace norva::engine::testing
