/*
 * Answers the shell's own commands for a page, each in one pass from permission check to reply.
 * invoke compares the full name with one branch after another, and a branch reads its arguments
 * through the small helpers above it, which turn missing or mistyped values into empty or null
 * text instead of failing. The object keeps the app, the autostart handle and a counter for
 * listener numbers.
 */
#include "app/plugins.hpp"

#include "app/paths.hpp"
#include "app/permissions.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/opener.hpp"

namespace norva::app {

namespace {

std::string string_arg(const json::Value& args, const char* key) {
  // find is for objects; this also covers the null value that the router passes for a call made of
  // bytes.
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string payload_text(const json::Value& args) {
  if (!args.is_object()) return "null";
  auto it = args.find("payload");
  // The payload is written back as JSON text, so a text value keeps its quotes. A missing one is
  // sent as null.
  return it == args.end() ? "null" : json::to_text(*it);
}

// The window label of an emit_to target: a label text, or an object with one.
std::string target_label(const json::Value& args) {
  if (!args.is_object()) return {};
  auto it = args.find("target");
  if (it == args.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  // A target object without a text "label" gives an empty label, the same as no target.
  if (it->is_object() && it->contains("label") && (*it)["label"].is_string()) return (*it)["label"].get<std::string>();
  return {};
}

}  // namespace

PluginCommands::PluginCommands(shell::App& app, shell::Autostart autostart)
    : app_(app), autostart_(std::move(autostart)) {}

void PluginCommands::invoke(const std::string& window, const std::string& name, const json::Value& args,
                            shell::IpcReply reply) {
  // Both helpers hold reply by reference, so they must be used before invoke returns and not be
  // kept for later.
  auto answer = [&](const json::Value& v) { reply(true, json::to_text(v)); };
  auto answer_status = [&](const Status& s) {
    if (s)
      reply(true, "null");
    else
      reply(false, s.error());
  };

  // Must stay ahead of every branch, since the branches do not check the window or the grant
  // themselves.
  if (Status allowed = check_plugin_command(name, window); !allowed) return reply(false, allowed.error());

  if (name == "plugin:app|version") return answer(kVersion);
  if (name == "plugin:app|name") return answer(kProductName);
  if (name == "plugin:app|identifier") return answer(kIdentifier);

  // Just hands out a number, a new one for each call; no listener is recorded here, which is why
  // unlisten has nothing to remove.
  if (name == "plugin:event|listen") return answer(next_listener_++);
  if (name == "plugin:event|unlisten") return answer(nullptr);
  if (name == "plugin:event|emit") {
    app_.emit(string_arg(args, "event"), payload_text(args));
    return answer(nullptr);
  }
  if (name == "plugin:event|emit_to") {
    app_.emit_to(target_label(args), string_arg(args, "event"), payload_text(args));
    return answer(nullptr);
  }

  if (name == "plugin:resources|close") return answer(nullptr);

  if (name == "plugin:autostart|enable") return answer_status(autostart_.enable());
  if (name == "plugin:autostart|disable") return answer_status(autostart_.disable());
  if (name == "plugin:autostart|is_enabled") return answer(autostart_.is_enabled());

  if (name == "plugin:opener|open_url") {
    std::string url = string_arg(args, "url");
    // The permission check covered the command, not its argument, so the URL is held against the
    // opener's patterns before the desktop gets it. A call without a url is refused here too, as
    // each pattern needs its scheme.
    if (Status scoped = check_opener_url(url); !scoped) return reply(false, scoped.error());
    return answer_status(shell::open_with_desktop(url));
  }

  // Reached by commands that are granted but have no branch above, such as those of the menu and
  // tray modules.
  reply(false, ipc::not_available_text(name));
}

}  // namespace norva::app
