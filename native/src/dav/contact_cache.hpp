// The local cache of external address books: per address book the cards
// last seen and the server's sync token, in two tables of the account's IMAP
// cache file. Nothing here reports an error: a cache that cannot be opened
// reads as nothing and drops writes, and the next synchronisation repairs it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "offline/sqlite.hpp"

namespace norva::dav {

using offline::Database;

// One cached card: its UID, the absolute URL of its resource, its entity
// tag without quotes and the vCard text as received.
struct CachedContact {
  std::string uid;
  std::string href;
  std::string etag;
  std::string vcard;

  bool operator==(const CachedContact&) const = default;
};

// The account's cache file with the contact tables made, or none when the
// id may not name a file or the directory or file cannot be had.
std::optional<Database> open_contacts_cache(std::string_view account_id);

// The stored sync token; empty without one.
std::string read_sync_token(Database& db, std::string_view addressbook_id);
void save_sync_state(Database& db, std::string_view addressbook_id, std::string_view sync_token);

// Jobs for the blocking pool: each opens its own connection and closes it.

// The address book's cards in the database's order; none when the cache
// cannot be opened or read.
std::optional<std::vector<CachedContact>> load_cached_contacts(const std::string& account_id,
                                                               const std::string& addressbook_id);
// Removes the deleted resources, stores the fetched rows and the new token
// in one transaction: all of it or nothing.
bool apply_contact_changes(const std::string& account_id, const std::string& addressbook_id,
                           const std::vector<std::string>& deleted_hrefs, const std::vector<CachedContact>& rows,
                           const std::string& new_token);
// The address book's rows become `rows`, and its token is forgotten; true
// when that was committed.
bool replace_cached_contacts(const std::string& account_id, const std::string& addressbook_id,
                             const std::vector<CachedContact>& rows);
bool store_sync_token(const std::string& account_id, const std::string& addressbook_id, const std::string& token);

}  // namespace norva::dav
