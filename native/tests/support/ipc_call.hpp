// Calls one command through the IPC dispatch and waits for its answer:
// "ok: <json>", "err: <text>", or "not handled" for a name not in the table.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "ipc/dispatcher.hpp"

namespace norva::testing {

inline std::string ipc_call(ipc::Dispatcher& dispatcher, const std::string& name, const std::string& args) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  bool handled =
      dispatcher.invoke_handler(ipc::Call{name, ipc::Payload(json::Value::parse(args)), "main", [answer](ipc::Reply r) {
                                            answer->set_value((r.ok() ? "ok: " : "err: ") + r.text());
                                          }});
  if (!handled) return "not handled";
  return future.get();
}

}  // namespace norva::testing
