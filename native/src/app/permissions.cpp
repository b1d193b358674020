/*
 * Decides from fixed tables whether a window may run a shell command and whether a URL may be
 * opened. Both checks refuse by default: they succeed just on a match and otherwise fall through
 * to an error that names the request. Window labels and URLs are matched as glob patterns, while
 * module and command names must be equal. Nothing here changes at run time, so the checks need no
 * lock.
 */
#include "app/permissions.hpp"

namespace norva::app {

namespace {

using S = std::string_view;

// One array per module, because the same command name can occur in several: "is_enabled" is in the
// menu, window and autostart lists, and each grant stands alone.
constexpr S kApp[] = {"bundle_type",
                      "identifier",
                      "name",
                      "register_listener",
                      "remove_listener",
                      "shell_version",
                      "supports_multiple_windows",
                      "version"};
constexpr S kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr S kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr S kMenu[] = {"append",
                       "create_default",
                       "get",
                       "insert",
                       "is_checked",
                       "is_enabled",
                       "items",
                       "new",
                       "popup",
                       "prepend",
                       "remove",
                       "remove_at",
                       "set_accelerator",
                       "set_as_app_menu",
                       "set_as_help_menu_for_nsapp",
                       "set_as_window_menu",
                       "set_as_windows_menu_for_nsapp",
                       "set_checked",
                       "set_enabled",
                       "set_icon",
                       "set_text",
                       "text"};
constexpr S kPath[] = {"basename", "dirname",   "extname", "is_absolute",
                       "join",     "normalize", "resolve", "resolve_directory"};
constexpr S kResources[] = {"close"};
constexpr S kTray[] = {"get_by_id",
                       "new",
                       "remove_by_id",
                       "set_icon",
                       "set_icon_as_template",
                       "set_icon_with_as_template",
                       "set_menu",
                       "set_show_menu_on_left_click",
                       "set_temp_dir_path",
                       "set_title",
                       "set_tooltip",
                       "set_visible"};
constexpr S kWebview[] = {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"};
constexpr S kWindow[] = {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                         "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                         "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                         "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                         "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                         "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                         "scale_factor",       "scene_identifier",   "theme",           "title"};
constexpr S kAutostart[] = {"disable", "enable", "is_enabled"};
constexpr S kOpener[] = {"open_url", "reveal_item_in_dir"};

// A grant just lets the call past the check. PluginCommands::invoke answers a granted command it
// has no branch for with its not-available text, so a new command needs both an entry here and a
// branch there.
constexpr ModuleGrant kAllowed[] = {
    {"app", kApp},       {"event", kEvent},         {"image", kImage},   {"menu", kMenu},
    {"path", kPath},     {"resources", kResources}, {"tray", kTray},     {"webview", kWebview},
    {"window", kWindow}, {"autostart", kAutostart}, {"opener", kOpener},
};

// These must agree with the labels the windows are created with, kMainWindow and
// kNotifyCenterWindow; a renamed window would have its plugin commands refused.
constexpr S kWindows[] = {"main", "notify_center"};
constexpr S kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

// The spans point into static tables and stay valid for the life of the program.
std::span<const ModuleGrant> allowed_commands() { return kAllowed; }
std::span<const std::string_view> granted_windows() { return kWindows; }
std::span<const std::string_view> opener_allowed_urls() { return kOpenerUrls; }

// Remembers just the latest "*" and, on a mismatch, lets it take one more character and tries
// again, without recursion. For "a*bc" and "abbc", the star first takes nothing, "b" matches and
// "c" fails against the second "b"; the star then takes the first "b" and the rest matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // star keeps the position of the "*", and resume the place in the text where its run ends so
      // far. The run starts empty, so "mailto:*" also matches "mailto:" alone.
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Goes back to just after the star with its run one character longer. An earlier star need
      // not be tried again, since the latest one can take up whatever text is in between.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so what is left of the pattern may be stars alone. A pattern with other
  // characters left does not match.
  return p == pattern.size();
}

Status check_plugin_command(std::string_view full_name, std::string_view window_label) {
  auto refused = [&] { return error("Command " + std::string(full_name) + " not allowed by ACL"); };
  constexpr std::string_view prefix = "plugin:";
  // substr shortens its count to the text's length, so a name shorter than the prefix compares
  // unequal and is refused.
  if (full_name.substr(0, prefix.size()) != prefix) return refused();
  std::string_view rest = full_name.substr(prefix.size());
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return refused();
  // "plugin:app|version" gives module "app" and command "version". The split is at the first bar;
  // a later one stays in the command.
  std::string_view module = rest.substr(0, bar), command = rest.substr(bar + 1);
  bool window_granted = false;
  for (std::string_view pattern : kWindows) window_granted = window_granted || glob_match(pattern, window_label);
  if (!window_granted) return refused();
  for (const ModuleGrant& grant : kAllowed) {
    // Goes on after a module whose list lacks the command, so a module could be given a second
    // entry in the table.
    if (grant.module != module) continue;
    for (std::string_view allowed : grant.commands)
      if (allowed == command) return ok();
  }
  return refused();
}

Status check_opener_url(std::string_view url) {
  // One matching pattern is enough, so their order does not matter.
  for (std::string_view pattern : kOpenerUrls)
    if (glob_match(pattern, url)) return ok();
  return error("Not allowed to open url " + std::string(url));
}

}  // namespace norva::app
