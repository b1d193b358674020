/*
 * Turns a page's message into one reply. The payload is read first, so text that does not parse is
 * refused before either route is chosen. A "plugin:" name then goes to PluginCommands, which takes
 * over the reply, and other names go to the dispatcher. The handler keeps references to both, so
 * they must outlive it.
 */
#include "app/ipc_router.hpp"

#include "core/json/source.hpp"

namespace norva::app {

Result<ipc::Payload> read_call_payload(shell::IpcMessage& message) {
  if (message.bytes) return ipc::Payload(ipc::Bytes{std::move(*message.bytes)});
  // Taking text that does not read for no arguments would report keys that
  // were given as missing, so it is refused.
  auto parsed = json::parse_value(message.json_args);
  if (!parsed) return error(parsed.error());
  return ipc::Payload(std::move(*parsed));
}

shell::IpcHandler make_ipc_router(ipc::Dispatcher& dispatcher, PluginCommands& plugins) {
  return [&dispatcher, &plugins](shell::IpcMessage message, shell::IpcReply reply) {
    auto payload = read_call_payload(message);
    if (!payload) return reply(false, payload.error());

    if (message.command.rfind("plugin:", 0) == 0) {
      // A call that carries bytes has no JSON value, so the plugin side gets a null value for it.
      const auto* args = std::get_if<json::Value>(&*payload);
      plugins.invoke(message.window, message.command, args ? *args : json::Value(), std::move(reply));
      return;
    }
    // Copies reply instead of moving it, because the not-found answer below still needs it.
    auto respond = [reply](const ipc::Reply& r) { reply(r.ok(), r.text()); };
    std::string name = message.command;
    if (!dispatcher.invoke_handler(ipc::Call{message.command, std::move(*payload), message.window, respond}))
      reply(false, "Command " + name + " not found");
  };
}

}  // namespace norva::app
