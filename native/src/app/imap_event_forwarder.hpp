// Passes every IMAP event text on as the event "imap_event".
#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <string>

#include "imap/idle/imap_event.hpp"

namespace norva::app {

// Runs until the channel closes. Texts a slow forwarder lost are not
// reported; it goes on with the oldest one still held.
// `emit` gets the event name and its payload as JSON text (the event text as
// a JSON string, which the page parses).
using EmitEvent = std::function<void(const std::string& event, const std::string& payload)>;
asio::awaitable<void> imap_event_forwarder(imap::ImapEventReceiver events, EmitEvent emit);

}  // namespace norva::app
