// The contact record the contacts view edits, and what the vCard writers
// derive from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/source.hpp"
#include "utils/json_text.hpp"

namespace norva::engine::contacts {

struct TypedValue {
  std::string type;
  std::string value;
};

struct Address {
  std::string type;
  std::optional<std::string> street, pobox, suite, city, state, zip, country;
};

struct Contact {
  std::optional<std::string> displayName, firstName, lastName;
  std::vector<TypedValue> emails;
  std::optional<std::vector<TypedValue>> phones;
  std::optional<std::vector<Address>> addresses;
  std::optional<std::string> organization, title, notes, birthday, vcardUid, uid, x509Base64;
};

// Every key optional; a value of the wrong type makes the record unreadable.
bool read_contact(json::Source& s, Contact& out);

// Compact JSON, keys in the record's order, absent ones left out.
void write_contact(JsonText& w, const Contact& c);

// The name shown for the contact: the display name, else first and last
// name, else the first e-mail address.
std::string formatted_name(const Contact& c);

// The vCard type element's name: upper case, "WORK" when empty; phones also
// turn "CELL" into "MOBILE".
std::string vcard_type(const std::string& type);
std::string vcard_phone_type(const std::string& type);

}  // namespace norva::engine::contacts
