/*
 * Holds items back until the page can receive them, then passes them straight on as events. A push
 * first makes sure the window exists, because its page is what later calls ready. Ready flips the
 * flag and takes the waiting items in one locked step, then sends them and shows the window if
 * that is allowed. The lock is released before events are sent or the main loop is awaited.
 */
#include "app/notify_queue.hpp"

#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "app/notify_center.hpp"
#include "app/on_main.hpp"
#include "core/records/notify_item.hpp"

namespace norva::app {

namespace {

// Process-wide: the items waiting for the page, and whether it has called
// ready (never set back, not even for a new window).
struct Pending {
  // Guards both fields below; they must be read and changed together.
  std::mutex mutex;
  std::deque<records::NotifyItem> items;
  bool ready = false;
};

Pending& pending() {
  static Pending p;
  return p;
}

Status emit_notify_push(shell::App& app, const records::NotifyItem& item) {
  app.emit("notify_center_push", records::write_notify_item(item));
  return ok();
}

Status no_shell() { return error("the window shell is not running"); }

asio::awaitable<void> show_on_main(shell::App* app) {
  // on_main hands the job's result on as a value, which void cannot be, so this returns a bool
  // that nobody reads.
  auto show = [app] {
    show_notify_center(*app);
    return true;
  };
  co_await on_main(std::move(show));
}

}  // namespace

asio::awaitable<ipc::Reply> notify_center_push(ipc::CallContext ctx) {
  shell::App* app = ctx.app;
  if (!app) co_return no_shell();
  auto create = [app] { return create_notify_center(*app); };
  Status created = co_await on_main(std::move(create));
  if (!created) co_return created;

  const auto& item = ctx.args.record<records::NotifyItem>("item");
  {
    Pending& p = pending();
    std::lock_guard<std::mutex> hold(p.mutex);
    if (!p.ready) {
      // With 32 items waiting, the new one is dropped and the older ones stay. The caller still
      // gets a null reply, not an error.
      if (p.items.size() >= kNotifyPendingMax) {
        std::fprintf(stderr, "[notify_center] pending queue full (%zu); dropping push\n", kNotifyPendingMax);
      } else {
        p.items.push_back(item);
      }
      co_return ipc::Reply::null();
    }
  }
  if (Status sent = emit_notify_push(*app, item); !sent) co_return sent;
  // During the suppression the item still reaches the page; just the showing is skipped.
  if (notify_auto_show_allowed()) co_await show_on_main(app);
  co_return ipc::Reply::null();
}

asio::awaitable<ipc::Reply> notify_center_ready(ipc::CallContext ctx) {
  std::deque<records::NotifyItem> taken;
  {
    Pending& p = pending();
    std::lock_guard<std::mutex> hold(p.mutex);
    // Set under the same lock as the swap, so a push running at the same time either gets into the
    // taken items or sees ready and sends its own. None is left behind in the queue.
    p.ready = true;
    taken.swap(p.items);
  }
  shell::App* app = ctx.app;
  if (!app) co_return no_shell();
  // A failed item is lost; the others still go.
  for (const auto& item : taken) (void)emit_notify_push(*app, item);
  // A ready call with nothing waiting does not bring up an empty window.
  if (!taken.empty() && notify_auto_show_allowed()) co_await show_on_main(app);
  co_return ipc::Reply::null();
}

}  // namespace norva::app
