// The backend operations whose requests are not built yet.
#include "dav/dav_adapter.hpp"

namespace norva::dav {

namespace {

// Builds the error that names the operation, for example "get_contacts is not available yet".
Error not_built(std::string_view operation) { return error(std::string(operation) + " is not available yet"); }

}  // namespace

// Unlike the null backends, the listings here fail too, so a caller cannot mistake an operation
// that is not available for an empty address book.
asio::awaitable<Result<std::vector<AddressBookInfo>>> DavAdapter::get_addressbooks() {
  co_return not_built("get_addressbooks");
}

asio::awaitable<Result<std::vector<records::CardDavContact>>> DavAdapter::get_contacts(std::string) {
  co_return not_built("get_contacts");
}

// Nothing is sent or stored; the contact passed in is dropped.
asio::awaitable<Result<std::string>> DavAdapter::create_contact(std::string, records::CardDavContact) {
  co_return not_built("create_contact");
}

asio::awaitable<Status> DavAdapter::update_contact(std::string, std::string, records::CardDavContact) {
  co_return not_built("update_contact");
}

asio::awaitable<Status> DavAdapter::delete_contact(std::string, std::string) { co_return not_built("delete_contact"); }

}  // namespace norva::dav
