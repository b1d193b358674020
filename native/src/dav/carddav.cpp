/*
 * Reads cards out of multi-status XML and builds the XML bodies of the address-book requests,
 * without doing any network or cache work itself. Both readers pass each response through
 * response_card, then either parse the card into a contact or compare its UID. Entity tags leave
 * here without quotes, and if_match_value puts them back when a tag goes into a request header.
 * Hrefs are joined to the base URL on the way out.
 */
#include "dav/carddav.hpp"

#include "core/white_space.hpp"
#include "dav/content_line.hpp"
#include "dav/dav_text.hpp"
#include "dav/multistatus.hpp"
#include "dav/vcard.hpp"

namespace norva::dav {

namespace {

// The card of a successful response with its trimmed href and its prop;
// none for a response that has no href, no successful prop or no card.
struct ResponseCard {
  std::string href;
  std::string prop;
  std::string vcard;
};

// The card text is looked up inside the successful prop, not in the whole response. It arrives as
// escaped XML text, so `A &amp; B` has to become `A & B` before it is read as a vCard.
std::optional<ResponseCard> response_card(std::string_view response) {
  auto href = find_tag(response, "href");
  if (!href) return std::nullopt;
  auto prop = ok_propstat_prop(response);
  if (!prop) return std::nullopt;
  auto data = find_tag(*prop, "address-data");
  if (!data) return std::nullopt;
  return ResponseCard{std::string(trim_white_space(*href)), std::move(*prop), xml_unescape(*data)};
}

// A response without getetag yields an empty string, which callers take as "no tag known".
std::string prop_etag(std::string_view prop) { return bare_etag(find_tag(prop, "getetag").value_or("")); }

}  // namespace

// A response that lacks a part or does not parse is passed over, so one bad card does not cost the
// others. The result may therefore be shorter than the answer, or empty.
std::vector<FetchedContact> parse_contact_responses(std::string_view xml, std::string_view addressbook_id,
                                                    std::string_view base_url) {
  std::vector<FetchedContact> out;
  for (const auto& response : find_all_tags(xml, "response")) {
    auto card = response_card(response);
    if (!card) continue;
    // This view points into card->vcard and is valid only while `card` lives, that is, within this
    // round of the loop.
    std::string_view vcard = trim_white_space(card->vcard);
    if (vcard.empty()) continue;
    auto contact = parse_vcard(vcard, addressbook_id);
    if (!contact) continue;
    out.push_back({std::move(*contact), prop_etag(card->prop), join_href(base_url, card->href)});
  }
  return out;
}

// The search stops at the first match. The card's text is returned unparsed, because an update
// needs the properties that the contact record does not hold.
std::optional<FoundContact> find_uid_in_responses(std::string_view xml, std::string_view uid,
                                                  std::string_view base_url) {
  for (const auto& response : find_all_tags(xml, "response")) {
    auto card = response_card(response);
    if (!card || !text_has_uid(card->vcard, uid)) continue;
    return FoundContact{join_href(base_url, card->href), prop_etag(card->prop), std::move(card->vcard)};
  }
  return std::nullopt;
}

// The stored text is the contact's vcard_raw, so a later sync can parse the cached row again just
// like a card from the server.
CachedContact cached_row(const FetchedContact& fetched) {
  return {fetched.contact.uid, fetched.href, fetched.etag, fetched.contact.vcard_raw};
}

// For example ` "abc" ` becomes `abc`. A tag made up of nothing but quotes ends empty, which is
// why both loops test for empty before looking at an end.
std::string bare_etag(std::string_view etag) {
  etag = trim_white_space(etag);
  auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!etag.empty() && quote(etag.front())) etag.remove_prefix(1);
  while (!etag.empty() && quote(etag.back())) etag.remove_suffix(1);
  return std::string(etag);
}

// `abc` becomes `"abc"`, and a tag that already starts with a double quote is kept as it is. An
// empty tag would give `""`, so callers test for empty first and then leave the header out.
std::string if_match_value(std::string_view etag) {
  return !etag.empty() && etag.front() == '"' ? std::string(etag) : "\"" + std::string(etag) + "\"";
}

namespace carddav_body {

// A const at namespace scope is local to its source file unless declared extern before, so these
// constants can be linked from elsewhere only because carddav.hpp is included above.
const char* const kListAddressBooks = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<propfind xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
                                      "  <prop>\n"
                                      "    <resourcetype/>\n"
                                      "    <displayname/>\n"
                                      "  </prop>\n"
                                      "</propfind>";

// A prop-filter with a name and no condition matches the cards that have that property at all,
// here a UID.
const char* const kAddressBookQuery =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CR:addressbook-query xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
    "  <prop>\n"
    "    <getetag/>\n"
    "    <CR:address-data/>\n"
    "  </prop>\n"
    "  <CR:filter>\n"
    "    <CR:prop-filter name=\"UID\"/>\n"
    "  </CR:filter>\n"
    "</CR:addressbook-query>";

// Asks for the same two properties as the query above, so parse_contact_responses can read either
// answer.
const char* const kPropfindCards = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<propfind xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
                                   "  <prop>\n"
                                   "    <getetag/>\n"
                                   "    <CR:address-data/>\n"
                                   "  </prop>\n"
                                   "</propfind>";

// The empty filter lets every card through; picking the one with the wanted UID is left to
// find_uid_in_responses.
const char* const kFindByUid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<CR:addressbook-query xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
                               "  <prop><getetag/><CR:address-data/></prop>\n"
                               "  <CR:filter/>\n"
                               "</CR:addressbook-query>";

// An empty sync-token asks for a first synchronisation, whose answer carries a token to start
// from.
const char* const kFirstSyncToken = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<sync-collection xmlns=\"DAV:\">\n"
                                    "  <sync-token/>\n"
                                    "  <sync-level>1</sync-level>\n"
                                    "  <prop><getetag/></prop>\n"
                                    "</sync-collection>";

// The token is the server's own opaque text and may hold characters such as `&`, so it is escaped.
// Level 1 limits the report to direct members of the collection.
std::string sync_collection(std::string_view token) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<sync-collection xmlns=\"DAV:\">\n"
         "  <sync-token>" +
         xml_escape(token) +
         "</sync-token>\n"
         "  <sync-level>1</sync-level>\n"
         "  <prop><getetag/></prop>\n"
         "</sync-collection>";
}

// Hrefs are escaped too: `a&b.vcf` is sent as `a&amp;b.vcf`. An empty list would give a body that
// names no card, so the caller skips the request in that case.
std::string multiget(const std::vector<std::string>& hrefs) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<CR:addressbook-multiget xmlns=\"DAV:\" xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">\n"
                     "  <prop>\n"
                     "    <getetag/>\n"
                     "    <CR:address-data/>\n"
                     "  </prop>\n"
                     "  ";
  for (const auto& href : hrefs) body += "<href>" + xml_escape(href) + "</href>";
  body += "\n</CR:addressbook-multiget>";
  return body;
}

}  // namespace carddav_body

}  // namespace norva::dav
