// The calendar and address-book operations of an external account, in their
// fixed slot order. Each is asynchronous and answers its value or an error
// text; arguments are taken by value, so a caller's temporaries may end before
// the operation does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/caldav_event.hpp"
#include "core/records/carddav_contact.hpp"
#include "core/result.hpp"

namespace norva::dav {

// One calendar of an account; `id` is the collection's absolute URL.
struct CalendarInfo {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  bool writable = true;
};

// One address book of an account; `id` is the collection's absolute URL.
struct AddressBookInfo {
  std::string id;
  std::string name;
  bool writable = true;
};

class CalendarBackend {
 public:
  virtual ~CalendarBackend() = default;

  /* 0 */ virtual asio::awaitable<Result<std::vector<CalendarInfo>>> get_calendars() = 0;
  /* 1 */ virtual asio::awaitable<Result<std::vector<records::CalDavEvent>>> get_events(std::string calendar_id,
                                                                                        std::string from,
                                                                                        std::string to) = 0;
  /* 2 */ virtual asio::awaitable<Result<std::string>> create_event(std::string calendar_id,
                                                                    records::CalDavEvent event) = 0;
  /* 3 */ virtual asio::awaitable<Status> update_event(std::string calendar_id, std::string uid,
                                                       records::CalDavEvent event) = 0;
  /* 4 */ virtual asio::awaitable<Status> delete_event(std::string calendar_id, std::string uid) = 0;
};

class ContactsBackend {
 public:
  virtual ~ContactsBackend() = default;

  /* 0 */ virtual asio::awaitable<Result<std::vector<AddressBookInfo>>> get_addressbooks() = 0;
  /* 1 */ virtual asio::awaitable<Result<std::vector<records::CardDavContact>>> get_contacts(
      std::string addressbook_id) = 0;
  /* 2 */ virtual asio::awaitable<Result<std::string>> create_contact(std::string addressbook_id,
                                                                      records::CardDavContact contact) = 0;
  /* 3 */ virtual asio::awaitable<Status> update_contact(std::string addressbook_id, std::string uid,
                                                         records::CardDavContact contact) = 0;
  /* 4 */ virtual asio::awaitable<Status> delete_contact(std::string addressbook_id, std::string uid) = 0;
};

}  // namespace norva::dav
