// vCard 3.0 text to and from the contact record of external address books.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/records/carddav_contact.hpp"

namespace norva::dav {

// CR LF line ends, folded at 75 bytes.
std::string build_vcard(const records::CardDavContact& contact);

// The first card of `text`; none when it has no usable name. vcard_raw holds
// the whole text.
std::optional<records::CardDavContact> parse_vcard(std::string_view text, std::string_view addressbook_id);

// `card` (as build_vcard wrote it) with every property of `server_card`
// that the writer never writes (X- and grouped properties, GEO, REV,
// members, ...) put back before its END line, so that an update does not
// erase what the record cannot hold.
std::string with_unwritten_properties(std::string card, std::string_view server_card);

}  // namespace norva::dav
