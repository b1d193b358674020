// Notices pushed before the notification page has announced itself wait in
// a bounded queue; the page's ready call sends them in arrival order.
#pragma once

#include <cstddef>

#include <asio/awaitable.hpp>

#include "ipc/dispatcher.hpp"

namespace norva::app {

inline constexpr size_t kNotifyPendingMax = 32;

asio::awaitable<ipc::Reply> notify_center_push(ipc::CallContext ctx);
asio::awaitable<ipc::Reply> notify_center_ready(ipc::CallContext ctx);

}  // namespace norva::app
