// Contacts, vCard XML and the CSV import helpers as plain functions: texts in,
// texts out. The WebAssembly exports wrap these.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::api {

std::string parseContactEntries(std::string_view items_json);
std::string parseContactFromSearch(std::string_view item_json);
std::string buildVCardXml(std::string_view contact_json);
std::string updateVCardWithFormData(std::string_view vcard_json, std::string_view contact_json);
std::string serializeVCardToXml(std::string_view vcard_json);
std::string parseCsvText(std::string_view csv_text);
std::string normalizePhone(std::string_view phone);

}  // namespace norva::engine::api
