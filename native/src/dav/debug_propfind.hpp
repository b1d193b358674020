// "caldav_debug_propfind": one PROPFIND to the account's own DAV server with
// its stored credentials, answered as the raw exchange whatever its status.
// It does not go through the account's DAV client: a fresh client sends it,
// and a stored token goes out as it is, without a refresh.
#pragma once

#include <string>

#include <asio/awaitable.hpp>

#include "core/records/account_config.hpp"
#include "ipc/args.hpp"
#include "ipc/reply.hpp"

namespace norva::dav {

// Sent when the call names no body.
inline constexpr const char* kDebugPropfindBody =
    "<?xml version=\"1.0\"?>\n"
    "<propfind xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" xmlns:I=\"http://apple.com/ns/ical/\">\n"
    "  <prop><resourcetype/><displayname/><I:calendar-color/><C:supported-calendar-component-set/></prop>\n"
    "</propfind>";

// Arguments url, depth (optional), body (optional); answers {status,
// request_body, response_body}. Only a URL off the account's server, a bad
// depth and transport failures are errors.
asio::awaitable<ipc::Reply> debug_propfind(const ipc::Args& args, const records::AccountConfig& account);

}  // namespace norva::dav
