/*
 * Converts address book contacts, with their labeled values and postal addresses, between JSON and
 * C++ structs. Three field tables drive the reading: the contact table calls the two smaller
 * readers for its nested lists, and a failure in an inner element fails the whole contact. The
 * writers mirror this nesting, with a list helper for each inner type, but they name the members
 * themselves and do not consult the tables. A renamed or added member therefore has to be changed
 * on both sides.
 */
#include "core/records/carddav_contact.hpp"

#include <array>

#include "core/records/record_fields.hpp"
#include "core/records/value_builder.hpp"

namespace norva::records {

namespace {

using json::Presence;

// Both members must be given, so a value without a kind still needs a `label`, for instance an
// empty one.
constexpr std::array<json::Field<LabeledValue>, 2> kLabeledFields{{
    {"label", Presence::Required, member<json::read_str, &LabeledValue::label>},
    {"value", Presence::Required, member<json::read_str, &LabeledValue::value>},
}};

// The name given here is "TypedValue", while the C++ type is `LabeledValue`.
constexpr json::RecordSpec<LabeledValue> kLabeledSpec{"struct TypedValue", "struct TypedValue with 2 elements",
                                                      kLabeledFields};

using P = PostalAddress;

// No part of an address may be left out: one without a region carries `"region": ""`. This is
// stricter than the contact table below, where several texts may be missing.
constexpr std::array<json::Field<P>, 6> kPostalFields{{
    {"label", Presence::Required, member<json::read_str, &P::label>},
    {"street", Presence::Required, member<json::read_str, &P::street>},
    {"city", Presence::Required, member<json::read_str, &P::city>},
    {"region", Presence::Required, member<json::read_str, &P::region>},
    {"postal_code", Presence::Required, member<json::read_str, &P::postal_code>},
    {"country", Presence::Required, member<json::read_str, &P::country>},
}};

// The count in the second text has to follow the size of `kPostalFields`.
constexpr json::RecordSpec<P> kPostalSpec{"struct PostalAddress", "struct PostalAddress with 6 elements",
                                          kPostalFields};

using C = CardDavContact;
// Names the list reader once for the four members that share it: `emails`, `phones`, `urls` and
// `impps`. It is constexpr because `member` takes the reader as a template argument.
constexpr auto read_labeled_list = list_of<LabeledValue, read_labeled_value>;

// `birthday` may be null but must be present in the array form, while
// `anniversary` may be left out there.
constexpr std::array<json::Field<C>, 24> kContactFields{{
    {"uid", Presence::Required, member<json::read_str, &C::uid>},
    {"addressbook_id", Presence::Required, member<json::read_str, &C::addressbook_id>},
    {"full_name", Presence::Required, member<json::read_str, &C::full_name>},
    {"first_name", Presence::Required, member<json::read_str, &C::first_name>},
    {"last_name", Presence::Required, member<json::read_str, &C::last_name>},
    {"middle_name", Presence::Fallback, member<json::read_str, &C::middle_name>},
    {"name_prefix", Presence::Fallback, member<json::read_str, &C::name_prefix>},
    {"name_suffix", Presence::Fallback, member<json::read_str, &C::name_suffix>},
    {"nickname", Presence::Fallback, member<json::read_str, &C::nickname>},
    {"emails", Presence::Required, member<read_labeled_list, &C::emails>},
    {"phones", Presence::Required, member<read_labeled_list, &C::phones>},
    {"urls", Presence::Fallback, member<read_labeled_list, &C::urls>},
    {"impps", Presence::Fallback, member<read_labeled_list, &C::impps>},
    {"organization", Presence::Required, member<json::read_str, &C::organization>},
    {"department", Presence::Fallback, member<json::read_str, &C::department>},
    {"title", Presence::Required, member<json::read_str, &C::title>},
    {"addresses", Presence::Required, member<list_of<PostalAddress, read_postal_address>, &C::addresses>},
    {"birthday", Presence::Optional, member<json::read_opt_str, &C::birthday>},
    {"anniversary", Presence::Fallback, member<json::read_opt_str, &C::anniversary>},
    {"notes", Presence::Required, member<json::read_str, &C::notes>},
    {"categories", Presence::Fallback, member<json::read_str_list, &C::categories>},
    {"x509_base64", Presence::Fallback, member<json::read_str, &C::x509_base64>},
    {"photo", Presence::Fallback, member<json::read_str, &C::photo>},
    {"vcard_raw", Presence::Required, member<json::read_str, &C::vcard_raw>},
}};

// The name given here is "Contact", not `CardDavContact`, and the count in the second text has to
// follow `kContactFields`.
constexpr json::RecordSpec<C> kContactSpec{"struct Contact", "struct Contact with 24 elements", kContactFields};

// The object does not say whether it is a phone number or an e-mail address; that is known only
// from the list it is put in.
json::Value labeled_value_json(const LabeledValue& v) {
  json::Value obj = json::Value::object();
  put_str_entry(obj, "label", v.label);
  put_str_entry(obj, "value", v.value);
  return obj;
}

// Writes all six parts, empty ones included, because `kPostalFields` requires each of them when
// the address is read again.
json::Value postal_address_json(const PostalAddress& a) {
  json::Value obj = json::Value::object();
  put_str_entry(obj, "label", a.label);
  put_str_entry(obj, "street", a.street);
  put_str_entry(obj, "city", a.city);
  put_str_entry(obj, "region", a.region);
  put_str_entry(obj, "postal_code", a.postal_code);
  put_str_entry(obj, "country", a.country);
  return obj;
}

}  // namespace

// Declared in the header and therefore usable as a template argument in `read_labeled_list` above,
// before this definition.
bool read_labeled_value(json::Source& s, LabeledValue& out) { return json::read_record(s, kLabeledSpec, out); }

bool read_postal_address(json::Source& s, PostalAddress& out) { return json::read_record(s, kPostalSpec, out); }

// Elements of the nested lists are read by `read_labeled_value` and `read_postal_address`, so a
// contact's inner objects follow the same rules as ones read on their own.
bool read_card_dav_contact(json::Source& s, CardDavContact& out) { return json::read_record(s, kContactSpec, out); }

// This and the next two functions start from a value already parsed and apply the same readers as
// a contact read from a source, so the two routes accept the same members.
Result<LabeledValue> deserialize_labeled_value(const json::Value& value) {
  return json::read_value(value, read_labeled_value);
}

Result<PostalAddress> deserialize_postal_address(const json::Value& value) {
  return json::read_value(value, read_postal_address);
}

Result<CardDavContact> deserialize_card_dav_contact(const json::Value& value) {
  return json::read_value(value, read_card_dav_contact);
}

// Takes the member name because the same element type appears under four keys of a contact. A
// mistyped name would still compile, but `kContactFields` would not find the list.
void put_labeled_value_list_entry(json::Value& obj, std::string_view name, const std::vector<LabeledValue>& values) {
  put_entry(obj, name, list_to_json<json::Value>(values, labeled_value_json));
}

// Needs no name parameter, since a contact has a single list of this type, under "addresses".
void put_postal_address_list_entry(json::Value& obj, const std::vector<PostalAddress>& addresses) {
  put_entry(obj, "addresses", list_to_json<json::Value>(addresses, postal_address_json));
}

// The members follow the order of `kContactFields`, which makes it easy to check one against the
// other when either changes.
json::Value card_dav_contact_to_json(const CardDavContact& c) {
  json::Value obj = json::Value::object();
  put_str_entry(obj, "uid", c.uid);
  put_str_entry(obj, "addressbook_id", c.addressbook_id);
  put_str_entry(obj, "full_name", c.full_name);
  put_str_entry(obj, "first_name", c.first_name);
  put_str_entry(obj, "last_name", c.last_name);
  put_str_entry(obj, "middle_name", c.middle_name);
  put_str_entry(obj, "name_prefix", c.name_prefix);
  put_str_entry(obj, "name_suffix", c.name_suffix);
  put_str_entry(obj, "nickname", c.nickname);
  put_labeled_value_list_entry(obj, "emails", c.emails);
  put_labeled_value_list_entry(obj, "phones", c.phones);
  put_labeled_value_list_entry(obj, "urls", c.urls);
  put_labeled_value_list_entry(obj, "impps", c.impps);
  put_str_entry(obj, "organization", c.organization);
  put_str_entry(obj, "department", c.department);
  put_str_entry(obj, "title", c.title);
  put_postal_address_list_entry(obj, c.addresses);
  // When absent, both dates are written as null. On reading, null is accepted for either of them,
  // but only `anniversary` may be missing in the array form.
  put_opt_str_entry(obj, "birthday", c.birthday);
  put_opt_str_entry(obj, "anniversary", c.anniversary);
  put_str_entry(obj, "notes", c.notes);
  put_str_list_entry(obj, "categories", c.categories);
  put_str_entry(obj, "x509_base64", c.x509_base64);
  put_str_entry(obj, "photo", c.photo);
  put_str_entry(obj, "vcard_raw", c.vcard_raw);
  return obj;
}

json::Value card_dav_contact_list_to_json(const std::vector<CardDavContact>& contacts) {
  return list_to_json<json::Value>(contacts, card_dav_contact_to_json);
}

}  // namespace norva::records
