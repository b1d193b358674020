/*
 * Answers calendar and contact calls without any server: listings succeed with an empty list, and
 * changes fail with one fixed message. No method keeps state or looks at its arguments, so calls
 * may come in any order.
 */
#include "dav/null_backends.hpp"

namespace norva::dav {

namespace {
constexpr const char* kNotConfigured = "not configured";
}  // namespace

// An empty list is a success, so the caller sees an account without calendars and not a failed
// request.
asio::awaitable<Result<std::vector<CalendarInfo>>> NullCalendarBackend::get_calendars() {
  co_return std::vector<CalendarInfo>{};
}

asio::awaitable<Result<std::vector<records::CalDavEvent>>> NullCalendarBackend::get_events(std::string, std::string,
                                                                                           std::string) {
  co_return std::vector<records::CalDavEvent>{};
}

asio::awaitable<Result<std::string>> NullCalendarBackend::create_event(std::string, records::CalDavEvent) {
  // The error converts to the Result or Status that the method returns, so a refused change
  // reaches the caller as a value and not as an exception.
  co_return error(kNotConfigured);
}

asio::awaitable<Status> NullCalendarBackend::update_event(std::string, std::string, records::CalDavEvent) {
  co_return error(kNotConfigured);
}

asio::awaitable<Status> NullCalendarBackend::delete_event(std::string, std::string) { co_return error(kNotConfigured); }

asio::awaitable<Result<std::vector<AddressBookInfo>>> NullContactsBackend::get_addressbooks() {
  co_return std::vector<AddressBookInfo>{};
}

asio::awaitable<Result<std::vector<records::CardDavContact>>> NullContactsBackend::get_contacts(std::string) {
  co_return std::vector<records::CardDavContact>{};
}

asio::awaitable<Result<std::string>> NullContactsBackend::create_contact(std::string, records::CardDavContact) {
  co_return error(kNotConfigured);
}

asio::awaitable<Status> NullContactsBackend::update_contact(std::string, std::string, records::CardDavContact) {
  co_return error(kNotConfigured);
}

asio::awaitable<Status> NullContactsBackend::delete_contact(std::string, std::string) {
  co_return error(kNotConfigured);
}

}  // namespace norva::dav
