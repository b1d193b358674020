// What the address-book operations of the DAV client read out of a
// multi-status answer, and the request bodies they send.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/carddav_contact.hpp"
#include "dav/contact_cache.hpp"

namespace norva::dav {

// One card of a multi-status answer.
struct FetchedContact {
  records::CardDavContact contact;
  std::string etag;  // without quotes; may be empty
  std::string href;  // absolute
};

// A card found by its UID: where it lives, its entity tag and its text.
struct FoundContact {
  std::string href;
  std::string etag;
  std::string vcard;
};

// The cards of the answer's successful responses that read as contacts, in
// answer order; hrefs resolved against `base_url`.
std::vector<FetchedContact> parse_contact_responses(std::string_view xml, std::string_view addressbook_id,
                                                    std::string_view base_url);

// The first response whose card carries exactly `uid`.
std::optional<FoundContact> find_uid_in_responses(std::string_view xml, std::string_view uid,
                                                  std::string_view base_url);

CachedContact cached_row(const FetchedContact& fetched);

// An entity tag trimmed, without double quotes and apostrophes at its ends.
std::string bare_etag(std::string_view etag);
// The If-Match value: a tag in double quotes.
std::string if_match_value(std::string_view etag);

namespace carddav_body {
extern const char* const kListAddressBooks;
extern const char* const kAddressBookQuery;
extern const char* const kPropfindCards;
extern const char* const kFindByUid;
extern const char* const kFirstSyncToken;
std::string sync_collection(std::string_view token);
std::string multiget(const std::vector<std::string>& hrefs);
}  // namespace carddav_body

}  // namespace norva::dav
