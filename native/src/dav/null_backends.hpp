// Stand-by backends of an account without a CalDAV or CardDAV address: they
// hold nothing, list nothing and refuse every change.
#pragma once

#include "dav/backends.hpp"

namespace norva::dav {

// Lets an account without calendars be used through the same CalendarBackend interface as one that
// has them, so callers need no null check or special case. It has no fields, and one instance has
// nothing to set up.
class NullCalendarBackend final : public CalendarBackend {
 public:
  asio::awaitable<Result<std::vector<CalendarInfo>>> get_calendars() override;
  asio::awaitable<Result<std::vector<records::CalDavEvent>>> get_events(std::string calendar_id, std::string from,
                                                                        std::string to) override;
  // Gives an error and no identifier, so a caller must check the Result before using its string.
  asio::awaitable<Result<std::string>> create_event(std::string calendar_id, records::CalDavEvent event) override;
  asio::awaitable<Status> update_event(std::string calendar_id, std::string uid, records::CalDavEvent event) override;
  asio::awaitable<Status> delete_event(std::string calendar_id, std::string uid) override;
};

// The contacts counterpart, with the same split: reads give empty successes, writes give errors.
// The two classes share no base, so a change of behaviour has to be made in both.
class NullContactsBackend final : public ContactsBackend {
 public:
  asio::awaitable<Result<std::vector<AddressBookInfo>>> get_addressbooks() override;
  asio::awaitable<Result<std::vector<records::CardDavContact>>> get_contacts(std::string addressbook_id) override;
  asio::awaitable<Result<std::string>> create_contact(std::string addressbook_id,
                                                      records::CardDavContact contact) override;
  asio::awaitable<Status> update_contact(std::string addressbook_id, std::string uid,
                                         records::CardDavContact contact) override;
  asio::awaitable<Status> delete_contact(std::string addressbook_id, std::string uid) override;
};

}  // namespace norva::dav
