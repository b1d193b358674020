/*
 * Reads and writes the contact record as JSON and derives the display name and type names used for
 * vCards. Reading runs through field tables, one for each struct, with the contact's table calling
 * the list readers of the nested ones. Writing is separate code that repeats the same keys, so
 * tables and writers have to change together. The functions keep no state, and the name and type
 * helpers work on a Contact however it was filled.
 */
#include "groupware/contacts/contact.hpp"

#include "core/json/record.hpp"
#include "utils/text.hpp"
#include "utils/unicode_case.hpp"

namespace norva::engine::contacts {

namespace {

using json::Presence;
using json::Source;

// Both keys are required, so an entry with just one of them fails, and with it the list and the
// contact around it.
constexpr json::Field<TypedValue> kTypedFields[] = {
    {"type", Presence::Required, [](Source& s, TypedValue& t) { return json::read_str(s, t.type); }},
    {"value", Presence::Required, [](Source& s, TypedValue& t) { return json::read_str(s, t.value); }},
};
constexpr json::RecordSpec<TypedValue> kTypedSpec{"struct TypedValue", "struct TypedValue with 2 elements",
                                                  kTypedFields};

// The one argument serves as both the JSON key and the member name, so renaming a member of
// Address also renames the key that is read.
#define ADDRESS_PART(name)                                                                           \
  {                                                                                                  \
#name, Presence::Optional, [](Source & s, Address & a) { return json::read_opt_str(s, a.name); } \
  }
constexpr json::Field<Address> kAddressFields[] = {
    {"type", Presence::Required, [](Source& s, Address& a) { return json::read_str(s, a.type); }},
    ADDRESS_PART(street),
    ADDRESS_PART(pobox),
    ADDRESS_PART(suite),
    ADDRESS_PART(city),
    ADDRESS_PART(state),
    ADDRESS_PART(zip),
    ADDRESS_PART(country),
};
#undef ADDRESS_PART
// The count in the text is typed by hand: `type` plus the seven optional parts make 8.
constexpr json::RecordSpec<Address> kAddressSpec{"struct Address", "struct Address with 8 elements", kAddressFields};

bool read_typed(Source& s, TypedValue& t) { return json::read_record(s, kTypedSpec, t); }
bool read_typed_list(Source& s, std::vector<TypedValue>& out) {
  return json::read_list<TypedValue>(s, out, read_typed);
}
bool read_address(Source& s, Address& a) { return json::read_record(s, kAddressSpec, a); }
bool read_address_list(Source& s, std::vector<Address>& out) { return json::read_list<Address>(s, out, read_address); }

// Works as ADDRESS_PART does, for the text members of Contact; the JSON keys therefore carry the
// members' exact spelling, such as "x509Base64".
#define CONTACT_TEXT(name)                                                                           \
  {                                                                                                  \
#name, Presence::Optional, [](Source & s, Contact & c) { return json::read_opt_str(s, c.name); } \
  }
// `emails` is a plain vector, so a missing key simply leaves it empty. `phones` and `addresses`
// are optionals, which keeps "not given" apart from "given but empty".
constexpr json::Field<Contact> kContactFields[] = {
    CONTACT_TEXT(displayName),
    CONTACT_TEXT(firstName),
    CONTACT_TEXT(lastName),
    {"emails", Presence::Optional, [](Source& s, Contact& c) { return read_typed_list(s, c.emails); }},
    {"phones", Presence::Optional,
     [](Source& s, Contact& c) { return json::read_optional<std::vector<TypedValue>>(s, c.phones, read_typed_list); }},
    {"addresses", Presence::Optional,
     [](Source& s, Contact& c) {
       // The explicit template argument names the inner type, and `read_address_list` fills it
       // once a value is there.
       return json::read_optional<std::vector<Address>>(s, c.addresses, read_address_list);
     }},
    CONTACT_TEXT(organization),
    CONTACT_TEXT(title),
    CONTACT_TEXT(notes),
    CONTACT_TEXT(birthday),
    CONTACT_TEXT(vcardUid),
    CONTACT_TEXT(uid),
    CONTACT_TEXT(x509Base64),
};
#undef CONTACT_TEXT
constexpr json::RecordSpec<Contact> kContactSpec{"struct Contact", "struct Contact with 13 elements", kContactFields};

void write_typed_list(JsonText& w, const std::vector<TypedValue>& list) {
  w.begin_array();
  for (const auto& t : list) w.begin_object().key("type").string(t.type).key("value").string(t.value).end_object();
  w.end_array();
}

// Tests presence, not content: an optional holding the empty text is still written as a key with
// "".
void write_opt(JsonText& w, std::string_view key, const std::optional<std::string>& value) {
  if (value) w.key(key).string(*value);
}

}  // namespace

bool read_contact(Source& s, Contact& out) { return json::read_record(s, kContactSpec, out); }

void write_contact(JsonText& w, const Contact& c) {
  w.begin_object();
  write_opt(w, "displayName", c.displayName);
  write_opt(w, "firstName", c.firstName);
  write_opt(w, "lastName", c.lastName);
  // Written unconditionally, so a reader of this JSON finds an "emails" array even for a contact
  // without addresses.
  w.key("emails");
  write_typed_list(w, c.emails);
  // A present but empty list is written as an empty array, which reads back as present.
  if (c.phones) {
    w.key("phones");
    write_typed_list(w, *c.phones);
  }
  if (c.addresses) {
    w.key("addresses").begin_array();
    for (const auto& a : *c.addresses) {
      w.begin_object().key("type").string(a.type);
      write_opt(w, "street", a.street);
      write_opt(w, "pobox", a.pobox);
      write_opt(w, "suite", a.suite);
      write_opt(w, "city", a.city);
      write_opt(w, "state", a.state);
      write_opt(w, "zip", a.zip);
      write_opt(w, "country", a.country);
      w.end_object();
    }
    w.end_array();
  }
  write_opt(w, "organization", c.organization);
  write_opt(w, "title", c.title);
  write_opt(w, "notes", c.notes);
  write_opt(w, "birthday", c.birthday);
  write_opt(w, "vcardUid", c.vcardUid);
  write_opt(w, "uid", c.uid);
  write_opt(w, "x509Base64", c.x509Base64);
  w.end_object();
}

// Each step falls through on an empty result. The display name is tested untrimmed, so one made of
// blanks alone counts as a name.
std::string formatted_name(const Contact& c) {
  if (c.displayName && !c.displayName->empty()) return *c.displayName;
  // Trimming removes the joining space when one name is missing: no first name and "Lee" give "
  // Lee", then "Lee". With both missing the lone space becomes empty and the e-mail address is
  // tried.
  std::string names(trim(c.firstName.value_or("") + " " + c.lastName.value_or("")));
  if (!names.empty()) return names;
  return c.emails.empty() ? std::string() : c.emails.front().value;
}

// "home" gives "HOME". The vCard writers use the result as an element name, which is why an empty
// type needs a replacement.
std::string vcard_type(const std::string& type) { return type.empty() ? "WORK" : to_upper(type); }

std::string vcard_phone_type(const std::string& type) {
  // Upper-casing before the comparison lets "cell" and "Cell" match too; an empty type comes out
  // as "WORK" here as well.
  std::string upper = vcard_type(type);
  return upper == "CELL" ? "MOBILE" : upper;
}

}  // namespace norva::engine::contacts
