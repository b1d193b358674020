// A contact of an external CardDAV address book as the native side and the
// web view exchange it. The form exists only on the IPC boundary.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::records {

// An e-mail address, phone number, web address or messaging address with its
// kind.
struct LabeledValue {
  std::string label;
  std::string value;

  bool operator==(const LabeledValue&) const = default;
};

struct PostalAddress {
  std::string label;
  std::string street;
  std::string city;
  std::string region;
  std::string postal_code;
  std::string country;

  bool operator==(const PostalAddress&) const = default;
};

struct CardDavContact {
  std::string uid;
  std::string addressbook_id;
  std::string full_name;
  std::string first_name;
  std::string last_name;
  std::string middle_name;
  std::string name_prefix;
  std::string name_suffix;
  std::string nickname;
  std::vector<LabeledValue> emails;
  std::vector<LabeledValue> phones;
  std::vector<LabeledValue> urls;
  std::vector<LabeledValue> impps;
  std::string organization;
  std::string department;
  std::string title;
  std::vector<PostalAddress> addresses;
  std::optional<std::string> birthday;
  std::optional<std::string> anniversary;
  std::string notes;
  std::vector<std::string> categories;
  std::string x509_base64;
  std::string photo;  // a URI: web address or data: URI
  std::string vcard_raw;

  bool operator==(const CardDavContact&) const = default;
};

bool read_labeled_value(json::Source& s, LabeledValue& out);
bool read_postal_address(json::Source& s, PostalAddress& out);
bool read_card_dav_contact(json::Source& s, CardDavContact& out);

Result<LabeledValue> deserialize_labeled_value(const json::Value& value);
Result<PostalAddress> deserialize_postal_address(const json::Value& value);
Result<CardDavContact> deserialize_card_dav_contact(const json::Value& value);

void put_labeled_value_list_entry(json::Value& obj, std::string_view name, const std::vector<LabeledValue>& values);
void put_postal_address_list_entry(json::Value& obj, const std::vector<PostalAddress>& addresses);

// Value builder: all 24 members, none left out.
json::Value card_dav_contact_to_json(const CardDavContact& contact);
json::Value card_dav_contact_list_to_json(const std::vector<CardDavContact>& contacts);

}  // namespace norva::records
