// Passes every IMAP event text to every window as the event "imap_event".
#pragma once

#include <asio/awaitable.hpp>

#include "imap/idle/imap_event.hpp"
#include "shell/app.hpp"

namespace norva::app {

// Runs until the channel closes. Texts a slow forwarder lost are not
// reported; it goes on with the oldest one still held.
asio::awaitable<void> imap_event_forwarder(imap::ImapEventReceiver events, shell::App& app);

}  // namespace norva::app
