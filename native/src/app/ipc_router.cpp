#include "app/ipc_router.hpp"

namespace norva::app {

shell::IpcHandler make_ipc_router(ipc::Dispatcher& dispatcher, PluginCommands& plugins) {
  return [&dispatcher, &plugins](shell::IpcMessage message, shell::IpcReply reply) {
    // Parsed once into one object: a key given twice keeps its last value.
    json::Value args = message.bytes ? json::Value() : json::Value::parse(message.json_args, nullptr, false);
    if (args.is_discarded()) args = json::Value();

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
