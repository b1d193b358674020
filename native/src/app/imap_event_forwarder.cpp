/*
 * Passes text events on until the receiver reports that it is closed; anything else it yields is
 * skipped and the loop goes on.
 */
#include "app/imap_event_forwarder.hpp"

#include <variant>

#include "core/json/value.hpp"

namespace norva::app {

asio::awaitable<void> imap_event_forwarder(imap::ImapEventReceiver events, EmitEvent emit) {
  while (true) {
    auto received = co_await events.recv();
    if (std::holds_alternative<imap::ImapEventReceiver::Closed>(received)) co_return;
    if (const auto* text = std::get_if<std::string>(&received)) {
      // The text is sent as a JSON string, quoted and escaped.
      emit("imap_event", json::to_text(json::Value(*text)));
    }
  }
}

}  // namespace norva::app
