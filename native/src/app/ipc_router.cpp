#include "app/ipc_router.hpp"

#include "core/json/source.hpp"

namespace norva::app {

shell::IpcHandler make_ipc_router(ipc::Dispatcher& dispatcher, PluginCommands& plugins) {
  return [&dispatcher, &plugins](shell::IpcMessage message, shell::IpcReply reply) {
    // Read once by the strict reader into one object (a key given twice keeps
    // its last value). Text that does not read is refused with the reader's
    // text: taking it for no arguments would report keys that were given as
    // missing.
    json::Value args;
    if (!message.bytes) {
      auto parsed = json::parse_value(message.json_args);
      if (!parsed) return reply(false, parsed.error());
      args = std::move(*parsed);
    }

    if (message.command.rfind("plugin:", 0) == 0) {
      plugins.invoke(message.window, message.command, args, std::move(reply));
      return;
    }
    ipc::Payload payload =
        message.bytes ? ipc::Payload(ipc::Bytes{std::move(*message.bytes)}) : ipc::Payload(std::move(args));
    auto respond = [reply](const ipc::Reply& r) { reply(r.ok(), r.text()); };
    std::string name = message.command;
    if (!dispatcher.invoke_handler(ipc::Call{message.command, std::move(payload), message.window, respond}))
      reply(false, "Command " + name + " not found");
  };
}

}  // namespace norva::app
