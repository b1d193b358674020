// The permission table of the shell's own commands and the opener's scope.
#include <gtest/gtest.h>

#include "app/permissions.hpp"

namespace norva::app {
namespace {

// A grant needs the exact command text, case included, and a window that holds it: version passes
// in main and notify_center but not in other, and Version fails in main.
TEST(Permissions, GrantsFollowTheTable) {
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  } cases[] = {
      {"plugin:app|version", "main", true},
      {"plugin:app|version", "notify_center", true},
      {"plugin:event|listen", "main", true},
      {"plugin:autostart|is_enabled", "main", true},
      {"plugin:opener|open_url", "notify_center", true},
      {"plugin:resources|close", "main", true},
      {"plugin:window|title", "main", true},
      {"plugin:window|hide", "main", false},
      {"plugin:window|set_title", "main", false},
      {"plugin:opener|open_path", "main", false},
      {"plugin:app|app_hide", "main", false},
      {"plugin:webview|print", "main", false},
      {"plugin:app|version", "other", false},  // no grant for other windows
      {"plugin:app|Version", "main", false},
      {"plugin:app", "main", false},
      {"plugin:nomodule|x", "main", false},
  };
  for (const auto& c : cases) {
    Status s = check_plugin_command(c.command, c.window);
    EXPECT_EQ(s.ok(), c.allowed) << c.command << " in " << c.window;
    // An unknown module, a name without a command part and a missing grant are refused with the
    // same text, which names the command but not the window.
    if (!c.allowed) {
      EXPECT_EQ(s.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // The sum runs over the modules' command lists, so granting or withdrawing a command means
  // changing this number too.
  size_t total = 0;
  for (const ModuleGrant& g : allowed_commands()) total += g.commands.size();
  EXPECT_EQ(total, 97u);
}

TEST(Permissions, OpenerScope) {
  for (const char* url : {"https://example.com/a?b", "http://x", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(check_opener_url(url).ok()) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://x", "ftp://x", ""}) {
    Status s = check_opener_url(url);
    ASSERT_FALSE(s.ok()) << url;
    EXPECT_EQ(s.error(), std::string("Not allowed to open url ") + url);
  }
}

// The pattern must cover the whole text, so main does not match main2; a star may also stand for
// nothing, as in the empty text.
TEST(Permissions, GlobStarMatchesAnyRunIncludingSlashes) {
  EXPECT_TRUE(glob_match("https://*", "https://a/b/c"));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_FALSE(glob_match("a*b", "ac"));
  EXPECT_FALSE(glob_match("main", "main2"));
}

}  // namespace
}  // namespace norva::app
