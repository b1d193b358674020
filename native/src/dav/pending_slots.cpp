// The backend operations whose requests are not built yet.
#include "dav/dav_adapter.hpp"

namespace norva::dav {

namespace {

Error not_built(std::string_view operation) { return error(std::string(operation) + " is not available yet"); }

}  // namespace

asio::awaitable<Result<std::string>> DavAdapter::create_event(std::string, records::CalDavEvent) {
  co_return not_built("create_event");
}

asio::awaitable<Status> DavAdapter::update_event(std::string, std::string, records::CalDavEvent) {
  co_return not_built("update_event");
}

asio::awaitable<Status> DavAdapter::delete_event(std::string, std::string) { co_return not_built("delete_event"); }

}  // namespace norva::dav
