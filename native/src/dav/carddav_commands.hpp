// The commands of external address books ("carddav_get_contacts", ...): each
// runs one operation of the account's contacts side with its decoded
// arguments and answers its result as JSON or its text unchanged. Finding
// the account and holding the account map's read lock is the caller's.
#pragma once

#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "dav/backends.hpp"
#include "ipc/args.hpp"
#include "ipc/reply.hpp"

namespace norva::dav {

using ContactsBody = asio::awaitable<ipc::Reply> (*)(const ipc::Args&, ContactsBackend&);

struct ContactsCommand {
  std::string_view name;
  ContactsBody body;
};

std::span<const ContactsCommand> carddav_commands();

// Lets the dispatch read the `contact` argument as a `CardDavContact`.
void register_card_dav_contact_reader();

// [{id, name, writable}] in this member order.
json::OrderedValue address_books_json(const std::vector<AddressBookInfo>& books);

}  // namespace norva::dav
