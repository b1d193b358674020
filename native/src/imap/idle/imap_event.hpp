// The texts of IMAP events, as the front end reads them: JSON assembled with
// a fixed key order, one object per change or connection state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imap/async/broadcast_channel.hpp"

namespace norva::imap {

// The process's channel of event texts and its slots.
using ImapEventSender = BroadcastSender;
using ImapEventReceiver = BroadcastReceiver;
inline constexpr size_t kImapEventSlots = 64;

// "new_mail" with how many messages arrived when `grown` is above 0, else
// "mailbox_changed" with 0.
std::string mailbox_event(std::string_view account_id, std::string_view mailbox, uint32_t grown);

// The watcher's connection is up ("idle connected") or ended with `reason`.
std::string connection_state_event(std::string_view account_id, std::string_view mailbox, bool healthy,
                                   std::string_view reason);
std::string connection_made_event(std::string_view account_id, std::string_view mailbox);

}  // namespace norva::imap
