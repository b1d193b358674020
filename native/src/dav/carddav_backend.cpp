// The address-book side of the DAV client: listing the address books,
// synchronising one into the contact cache (sync tokens, with a full listing
// as the fall-back), and creating, changing and deleting single cards.
#include <string>
#include <utility>
#include <vector>

#include "core/ascii_case.hpp"
#include "core/json/utf8.hpp"
#include "core/uuid.hpp"
#include "core/white_space.hpp"
#include "dav/carddav.hpp"
#include "dav/contact_cache.hpp"
#include "dav/dav_adapter.hpp"
#include "dav/dav_text.hpp"
#include "dav/dav_trace.hpp"
#include "dav/multistatus.hpp"
#include "dav/vcard.hpp"
#include "ipc/runtime.hpp"
#include "net/http_status.hpp"

namespace norva::dav {

namespace {

using records::CardDavContact;

// Both ends count, so 207 passes, while redirects and a 412 from a failed precondition do not.
bool is_success(long status) { return status >= 200 && status <= 299; }

// Runs a cache job on the blocking pool. Callers name the awaitable before
// awaiting it: GCC 12 destroys a capturing lambda temporary inside a
// co_await operand twice.
template <class F>
asio::awaitable<std::invoke_result_t<F>> cache_job(F job) {
  co_return co_await ipc::Runtime::instance().blocking(std::move(job));
}

// The body may hold bytes that are not valid UTF-8, so it is converted lossily before it becomes
// part of an error text.
std::string refused(std::string_view what, const std::string& url, const net::HttpResponse& response) {
  return net::refused_request_text(what, url, response.status, json::utf8_lossy(response.body));
}

// An error text as the trace may hold it: the address book's URL without
// its credentials, and no excerpt of a refused answer's body (the text of a
// refused request ends with one after its status).
std::string traced_error(std::string text, const std::string& addressbook_id) {
  const std::string shown = without_userinfo(addressbook_id);
  if (shown != addressbook_id) {
    // The search goes on behind the inserted text, so a replacement is not scanned again and the
    // loop comes to an end.
    for (size_t at = text.find(addressbook_id); at != std::string::npos;
         at = text.find(addressbook_id, at + shown.size())) {
      text.replace(at, addressbook_id.size(), shown);
    }
  }
  // The colon is looked for only after the arrow, so one in the URL or in an earlier prefix is
  // left alone: `PUT: x → 403: body` becomes `PUT: x → 403`. A text without an arrow is kept
  // whole.
  if (size_t arrow = text.find(" \u2192 "); arrow != std::string::npos) {
    if (size_t excerpt = text.find(": ", arrow); excerpt != std::string::npos) text.erase(excerpt);
  }
  return text;
}

// Takes the list by value to move the contacts out; etags and hrefs are dropped. Cache rows must
// be made before this call.
std::vector<CardDavContact> contacts_of(std::vector<FetchedContact> fetched) {
  std::vector<CardDavContact> out;
  out.reserve(fetched.size());
  for (auto& f : fetched) out.push_back(std::move(f.contact));
  return out;
}

std::vector<CachedContact> cached_rows(const std::vector<FetchedContact>& fetched) {
  std::vector<CachedContact> rows;
  rows.reserve(fetched.size());
  for (const auto& f : fetched) rows.push_back(cached_row(f));
  return rows;
}

}  // namespace

// Lists the direct members of the address-book home and keeps those whose resource type names an
// address book. An empty list is a valid answer; a home the server does not advertise is an error.
asio::awaitable<Result<std::vector<AddressBookInfo>>> DavAdapter::get_addressbooks() {
  auto homes = co_await discover_home_sets();
  if (!homes) co_return error(homes.error());
  if (!homes->addressbook_home) co_return error("Server does not advertise addressbook-home-set");
  auto answer = co_await dav_propfind(*homes->addressbook_home, "1", carddav_body::kListAddressBooks);
  if (!answer) co_return error(answer.error());
  std::vector<AddressBookInfo> books;
  for (const auto& response : find_all_tags(*answer, "response")) {
    auto href = find_tag(response, "href");
    if (!href) continue;
    // Only the local name is looked for, so `<CR:addressbook/>` and `<card:addressbook/>` both
    // count. This also drops a home that is a plain collection.
    if (ascii_lower(find_tag(response, "resourcetype").value_or("")).find("addressbook") == std::string::npos) continue;
    auto prop = ok_propstat_prop(response);
    if (!prop) continue;
    std::string trimmed_href(trim_white_space(*href));
    std::string name(trim_white_space(find_tag(*prop, "displayname").value_or("")));
    // A book without a display name is shown under its trimmed href.
    books.push_back({join_href(base_url_, trimmed_href), name.empty() ? trimmed_href : name, true});
  }
  co_return books;
}

// Asks the server what changed since `token`, fetches the changed cards, applies the result to the
// cache and then reads the whole book back from it. The return value is thus the full contact
// list, not just the changes. Any error sends get_contacts to the full listing.
asio::awaitable<Result<std::vector<CardDavContact>>> DavAdapter::sync_contacts_incremental(
    std::string addressbook_id, std::optional<std::string> token) {
  // No value means the cache could not be opened, an empty one that no token is stored. Both end
  // here before any request is sent.
  if (!token) co_return error("cache open failed");
  if (token->empty()) co_return error("no prior sync-token");
  // Depth is "0" because a sync-collection report takes its reach from the sync-level in the body.
  auto answer = co_await dav_report(addressbook_id, "0", carddav_body::sync_collection(*token));
  if (!answer) co_return error(answer.error());
  std::string new_token(trim_white_space(find_tag(*answer, "sync-token").value_or("")));
  // Nothing has been written yet, so giving up here leaves the cache and its old token as they
  // were.
  if (new_token.empty()) co_return error("server did not return new sync-token");
  caldav_debug_log("[sync_contacts_incremental] " + without_userinfo(addressbook_id) + " \u2192 new_token len=" +
                   std::to_string(new_token.size()) + " (was len=" + std::to_string(token->size()) + ")\n");

  std::vector<std::string> deleted, changed;
  for (const auto& response : find_all_tags(*answer, "response")) {
    auto href = find_tag(response, "href");
    if (!href) continue;
    std::string url = join_href(base_url_, trim_white_space(*href));
    std::string status = find_tag(response, "status").value_or("");
    // A removed member is reported with a status such as `HTTP/1.1 404 Not Found`. A response with
    // 200, or with no status at all, counts as changed and is fetched below.
    bool gone = status.find("404") != std::string::npos || status.find("410") != std::string::npos;
    (gone ? deleted : changed).push_back(std::move(url));
  }
  std::vector<CachedContact> rows;
  // With no changed cards the request is skipped and `rows` stays empty; deletions and the new
  // token are still applied.
  if (!changed.empty()) {
    auto fetched = co_await dav_report(addressbook_id, "1", carddav_body::multiget(changed));
    if (!fetched) co_return error(fetched.error());
    rows = cached_rows(parse_contact_responses(*fetched, addressbook_id, base_url_));
  }

  // Changes, deletions and the token are stored together or not at all; a
  // cache that took nothing or cannot be read answers through a full listing
  // rather than with stale or no contacts.
  auto apply = cache_job([account = account_id_, addressbook_id, deleted = std::move(deleted), rows = std::move(rows),
                          new_token = std::move(new_token)] {
    return apply_contact_changes(account, addressbook_id, deleted, rows, new_token);
  });
  if (!co_await std::move(apply)) co_return error("cache update failed");
  // Loaded only after the changes are in, so the list includes them along with the cards that did
  // not change.
  auto load =
      cache_job([account = account_id_, addressbook_id] { return load_cached_contacts(account, addressbook_id); });
  auto cached = co_await std::move(load);
  if (!cached) co_return error("cache read failed");
  std::vector<CardDavContact> contacts;
  contacts.reserve(cached->size());
  for (const auto& row : *cached) {
    // Rows hold raw card text and are parsed on each sync; a row that no longer parses is left out
    // of the result.
    if (auto contact = parse_vcard(row.vcard, addressbook_id)) contacts.push_back(std::move(*contact));
  }
  co_return contacts;
}

// Fetches every card, replaces the book's cache rows and then asks for a sync token, so that the
// next call can be incremental. Cache and token are extras: if either fails, the fetched contacts
// are returned all the same.
asio::awaitable<Result<std::vector<CardDavContact>>> DavAdapter::list_contacts_fully(std::string addressbook_id) {
  auto answer = co_await dav_report(addressbook_id, "1", carddav_body::kAddressBookQuery);
  if (!answer) co_return error(answer.error());
  auto fetched = parse_contact_responses(*answer, addressbook_id, base_url_);
  // Empty may mean a book without cards or a query that gave nothing readable, so the cards are
  // asked for once more by PROPFIND. If that yields none as well, the cached rows are replaced by
  // an empty set.
  if (fetched.empty()) {
    auto listed = co_await dav_propfind(addressbook_id, "1", carddav_body::kPropfindCards);
    if (!listed) co_return error(listed.error());
    fetched = parse_contact_responses(*listed, addressbook_id, base_url_);
  }

  // cached_rows copies from `fetched`, whose contacts are still needed for the return value and
  // are moved out only at the end.
  auto replace = cache_job([account = account_id_, addressbook_id, rows = cached_rows(fetched)] {
    return replace_cached_contacts(account, addressbook_id, rows);
  });
  bool replaced = co_await std::move(replace);
  // A token beside rows that were not stored would make later syncs trust them.
  if (replaced) {
    // A failure from here on is not reported: the contacts are already at hand, and the token
    // serves later syncs only.
    auto first = co_await dav_report(addressbook_id, "0", carddav_body::kFirstSyncToken);
    if (first) {
      std::string token(trim_white_space(find_tag(*first, "sync-token").value_or("")));
      caldav_debug_log("[fetch_sync_token] " + without_userinfo(addressbook_id) +
                       " \u2192 token len=" + std::to_string(token.size()) + "\n");
      if (!token.empty()) {
        auto store = cache_job([account = account_id_, addressbook_id, token = std::move(token)] {
          return store_sync_token(account, addressbook_id, token);
        });
        co_await std::move(store);
      }
    }
  }
  co_return contacts_of(std::move(fetched));
}

// Tries the incremental sync first and lists the book in full on any error. Success is judged by
// the Result and not by the count, so a synchronised book with no contacts does not cause a second
// listing.
asio::awaitable<Result<std::vector<CardDavContact>>> DavAdapter::get_contacts(std::string addressbook_id) {
  // The id comes from the caller and is used as the request URL, so it is checked before anything
  // is sent to it.
  if (Status allowed = co_await check_collection_url(addressbook_id); !allowed) co_return error(allowed.error());
  // None: the cache cannot be opened.
  auto read = cache_job([account = account_id_, addressbook_id]() -> std::optional<std::string> {
    auto db = open_contacts_cache(account);
    if (!db) return std::nullopt;
    return read_sync_token(*db, addressbook_id);
  });
  auto token = co_await std::move(read);
  // The id is passed as a copy because the fall-back below still needs it.
  auto synced = co_await sync_contacts_incremental(addressbook_id, std::move(token));
  if (synced) co_return synced;
  caldav_debug_log("[get_contacts] incremental sync failed for " + without_userinfo(addressbook_id) + " (" +
                   traced_error(synced.error(), addressbook_id) + "); falling back to full\n");
  co_return co_await list_contacts_fully(std::move(addressbook_id));
}

// Downloads the cards of the whole book and compares UIDs locally, so its cost grows with the
// book. An error means the request failed; an empty optional means the answer held no card with
// that UID.
asio::awaitable<Result<std::optional<FoundContact>>> DavAdapter::find_contact_by_uid(std::string addressbook_id,
                                                                                     std::string uid) {
  auto answer = co_await dav_report(addressbook_id, "1", carddav_body::kFindByUid);
  if (!answer) co_return error(answer.error());
  co_return find_uid_in_responses(*answer, uid, base_url_);
}

asio::awaitable<Result<std::string>> DavAdapter::create_contact(std::string addressbook_id, CardDavContact contact) {
  if (Status allowed = co_await check_collection_url(addressbook_id); !allowed) co_return error(allowed.error());
  // Has to come before apply_dav_auth, which puts the credentials on the request.
  if (Status fresh = co_await ensure_access_token(); !fresh) co_return error(fresh.error());
  // Settled before the URL and the card are built, since both use it, and returned so the caller
  // learns a generated uid.
  if (contact.uid.empty()) contact.uid = new_uuid_v4();
  // The uid names the resource encoded, so it cannot point outside the book.
  std::string url = join_path(addressbook_id, encode_path_segment(contact.uid) + ".vcf");
  net::HttpRequest request = apply_dav_auth(net::HttpMethod::Put, url);
  request.headers.emplace_back("Content-Type", "text/vcard; charset=utf-8");
  // Makes the server refuse the PUT if the resource already exists, so creating a contact does not
  // overwrite another card. The refusal, a 412, comes back as an error.
  request.headers.emplace_back("If-None-Match", "*");
  request.body = build_vcard(contact);
  auto response = co_await send(std::move(request));
  if (!response) co_return error("PUT " + url + ": " + response.error());
  if (!is_success(response->status)) co_return error(refused("create_contact PUT", url, *response));
  co_return contact.uid;
}

asio::awaitable<Status> DavAdapter::update_contact(std::string addressbook_id, std::string uid,
                                                   CardDavContact contact) {
  if (Status allowed = co_await check_collection_url(addressbook_id); !allowed) co_return error(allowed.error());
  // A card's URL need not follow from its UID, as other clients name resources their own way. The
  // lookup also brings the entity tag and the present text, both needed below.
  auto found = co_await find_contact_by_uid(addressbook_id, uid);
  if (!found) co_return error(found.error());
  // `found` has two layers: the Result tells whether the request worked, the optional inside it
  // whether a card matched.
  if (!*found) co_return error("update_contact: UID " + uid + " not found in " + addressbook_id);
  // The argument wins over a uid inside the record, so an update cannot change the card's
  // identity.
  contact.uid = uid;
  net::HttpRequest request = apply_dav_auth(net::HttpMethod::Put, (*found)->href);
  request.headers.emplace_back("Content-Type", "text/vcard; charset=utf-8");
  // With If-Match the server refuses the PUT if the card changed after the lookup, so a newer
  // version is not overwritten. If the server gave no tag, the request goes out without this
  // condition.
  if (!(*found)->etag.empty()) request.headers.emplace_back("If-Match", if_match_value((*found)->etag));
  // What the record cannot hold stays on the server's card.
  request.body = with_unwritten_properties(build_vcard(contact), (*found)->vcard);
  auto response = co_await send(std::move(request));
  if (!response) co_return error("PUT " + (*found)->href + ": " + response.error());
  if (!is_success(response->status)) co_return error(refused("update_contact PUT", (*found)->href, *response));
  co_return ok();
}

// A UID that the lookup does not find is an error, whereas a 404 to the DELETE itself means the
// card vanished in between and counts as success.
asio::awaitable<Status> DavAdapter::delete_contact(std::string addressbook_id, std::string uid) {
  if (Status allowed = co_await check_collection_url(addressbook_id); !allowed) co_return error(allowed.error());
  auto found = co_await find_contact_by_uid(addressbook_id, uid);
  if (!found) co_return error(found.error());
  if (!*found) co_return error("delete_contact: UID " + uid + " not found in " + addressbook_id);
  net::HttpRequest request = apply_dav_auth(net::HttpMethod::Delete, (*found)->href);
  // Ties the deletion to the version just looked up; a card changed since then is kept and the
  // refusal is reported.
  if (!(*found)->etag.empty()) request.headers.emplace_back("If-Match", if_match_value((*found)->etag));
  auto response = co_await send(std::move(request));
  // No answer at all is told with the transport error; an answer with a bad status goes through
  // refused, which adds the status and body.
  if (!response) co_return error("DELETE " + (*found)->href + ": " + response.error());
  // Already gone is as good as deleted.
  if (!is_success(response->status) && response->status != 404) {
    co_return error(refused("delete_contact DELETE", (*found)->href, *response));
  }
  co_return ok();
}

}  // namespace norva::dav
