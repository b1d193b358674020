// Calls one command through a dispatcher and waits for its answer:
// "ok: <json>" or "err: <text>".
#pragma once

#include <future>
#include <memory>
#include <string>

#include "ipc/dispatcher.hpp"

namespace norva::net::testing {

inline std::string call(ipc::Dispatcher& dispatcher, const std::string& name, const std::string& args) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  bool handled =
      dispatcher.invoke_handler(ipc::Call{name, ipc::Payload(json::Value::parse(args)), "main", [answer](ipc::Reply r) {
                                            answer->set_value((r.ok() ? "ok: " : "err: ") + r.text());
                                          }});
  if (!handled) return "not handled";
  return future.get();
}

}  // namespace norva::net::testing
