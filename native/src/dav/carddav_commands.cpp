/*
 * Maps command names to coroutines that read their arguments by name, await one operation of a
 * ContactsBackend and build the Reply from its result. A dispatcher takes the table from
 * carddav_commands and calls the body that belongs to a name. Bodies with a `contact` argument
 * rely on the record reader, so it has to be registered before they run.
 */
#include "dav/carddav_commands.hpp"

#include <any>
#include <utility>

namespace norva::dav {

namespace {

using ipc::Args;
using ipc::Reply;
using records::CardDavContact;

// Awaitables are named before they are awaited: GCC 12 destroys temporaries
// of a co_await operand twice.
asio::awaitable<Reply> get_addressbooks(const Args&, ContactsBackend& contacts) {
  auto operation = contacts.get_addressbooks();
  auto books = co_await std::move(operation);
  if (!books) co_return Reply(error(books.error()));
  // address_books_json fixes the order of the members, and the ordered reply keeps it.
  co_return Reply::ordered(address_books_json(*books));
}

asio::awaitable<Reply> get_contacts(const Args& a, ContactsBackend& contacts) {
  auto operation = contacts.get_contacts(a.text("addressbookId"));
  auto cards = co_await std::move(operation);
  if (!cards) co_return Reply(error(cards.error()));
  co_return Reply(records::card_dav_contact_list_to_json(*cards));
}

asio::awaitable<Reply> create_contact(const Args& a, ContactsBackend& contacts) {
  auto operation = contacts.create_contact(a.text("addressbookId"), a.record<CardDavContact>("contact"));
  auto uid = co_await std::move(operation);
  // Error or uid, the Result is passed on whole and Reply tells the two apart.
  co_return Reply(uid);
}

asio::awaitable<Reply> update_contact(const Args& a, ContactsBackend& contacts) {
  auto operation = contacts.update_contact(a.text("addressbookId"), a.text("uid"), a.record<CardDavContact>("contact"));
  auto done = co_await std::move(operation);
  co_return Reply(done);
}

asio::awaitable<Reply> delete_contact(const Args& a, ContactsBackend& contacts) {
  auto operation = contacts.delete_contact(a.text("addressbookId"), a.text("uid"));
  auto done = co_await std::move(operation);
  co_return Reply(done);
}

// The names are what callers send, so changing one breaks them. A new body needs a row here to be
// reachable.
constexpr ContactsCommand kCommands[] = {
    {"carddav_get_addressbooks", get_addressbooks}, {"carddav_get_contacts", get_contacts},
    {"carddav_create_contact", create_contact},     {"carddav_update_contact", update_contact},
    {"carddav_delete_contact", delete_contact},
};

}  // namespace

std::span<const ContactsCommand> carddav_commands() { return kCommands; }

void register_card_dav_contact_reader() {
  // The type name given here and the type stored in the std::any belong together: the value can be
  // taken out again only as CardDavContact.
  ipc::register_record_reader("CardDavContact", [](const json::Value& v) -> Result<std::any> {
    auto contact = records::deserialize_card_dav_contact(v);
    if (!contact) return error(contact.error());
    return std::any(std::move(*contact));
  });
}

// Members appear in the order they are first assigned, so moving these lines changes the output.
// No books gives an empty array, not null.
json::OrderedValue address_books_json(const std::vector<AddressBookInfo>& books) {
  json::OrderedValue out = json::OrderedValue::array();
  for (const auto& book : books) {
    json::OrderedValue entry = json::OrderedValue::object();
    entry["id"] = book.id;
    entry["name"] = book.name;
    entry["writable"] = book.writable;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace norva::dav
