// Calls from the page through the bridge: results, refusals and error texts,
// the shell's own commands, events to every window and links.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "harness/frame_driver.hpp"
#include "harness/process.hpp"
#include "support/read_file.hpp"

namespace norva::app {
namespace {

// The lines the test's own calls wrote: the page keeps its console lines
// (timestamped, with their level) in the same file.
std::string written_by_calls(const std::string& text) {
  // Matches only at the start of a line: a UTC time with an optional fraction, then an upper-case
  // level in brackets. A line written by a call would be dropped too if it began this way, so the
  // tests' own lines must not.
  static const std::regex kConsoleTail(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z \[[A-Z]+\] )");
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // getline takes the line feed off, so it is put back. A last line without one gains it here,
    // and a zero byte inside a line is kept.
    if (!std::regex_search(line, kConsoleTail)) out += line + "\n";
  }
  return out;
}

using Json = norva::testing::FrameDriver::Json;
using norva::testing::FrameDriver;
using norva::testing::RunDirs;

// One program and one set of directories serve the whole suite, so log lines, windows, opened
// links and the tray count carry over from test to test. Tests that check the log note its size
// first and compare only what follows. AnswersAndRefusals reads the log from its start instead, so
// it has to run before the others that append, as it does in the order of declaration.
class PageCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dirs_ = new RunDirs();
    driver_ = new FrameDriver(*dirs_);
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the program runs on these directories, so it goes before they do.
    delete driver_;
    delete dirs_;
  }
  static RunDirs* dirs_;
  static FrameDriver* driver_;
};

RunDirs* PageCalls::dirs_ = nullptr;
FrameDriver* PageCalls::driver_ = nullptr;

// A command without a result still carries the value key, holding null, so resolved(nullptr) is
// not the same as an object with "ok" alone.
Json resolved(Json v) { return Json{{"ok", true}, {"value", std::move(v)}}; }
Json rejected(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

// The address is zeroed, so bind asks for port 0 and the kernel picks a free one. The socket is
// closed before returning so that the server started next can bind the port itself.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  // Only after bind does the socket have its real port; this reads it back, in network byte order.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Files of a directory served over loopback http: a page of another origin.
class OtherOrigin {
 public:
  explicit OtherOrigin(const std::filesystem::path& dir) {
    std::string port = std::to_string(free_loopback_port());
    // The server runs as a child process bound to loopback only. Its port differs from the page's
    // norva: address in scheme and host as well, which makes it another origin.
    server_ = std::make_unique<norva::testing::Process>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", port, "--directory",
                                 dir.string()},
        std::map<std::string, std::string>{}, false);
    base_ = "http://127.0.0.1:" + port + "/";
    // Serving once it accepts connections.
    norva::testing::eventually([&] {
      // A new socket for each attempt, since one whose connect failed cannot be relied on for
      // another. It is closed whether or not the server answered.
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
      bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      close(fd);
      return up;
    });
  }
  // The server would not stop by itself; ending it here ties it to the test that made it.
  ~OtherOrigin() { server_->terminate(); }
  std::string url(const std::string& file) const { return base_ + file; }

 private:
  std::unique_ptr<norva::testing::Process> server_;
  std::string base_;
};

TEST_F(PageCalls, AnswersAndRefusals) {
  std::string console = (dirs_->data_dir() / "imap-cache" / "console.log").string();
  struct Case {
    const char* command;
    const char* args;  // a JavaScript expression
    Json expected;
  } cases[] = {
      {"x", "{}", rejected("Command x not found")},
      {"call_accept", "{id: '1'}", rejected("Command call_accept not found")},
      {"console_log_path", "{}", resolved(console)},
      {"console_log_append", "{line: 'from the page'}", resolved(nullptr)},
      {"tray_set_unread_count", "{count: -1}",
       rejected("invalid args `count` for command `tray_set_unread_count`: invalid value: integer `-1`, expected u32")},
      {"tray_set_unread_count", "{count: 3}", resolved(nullptr)},
      {"window_pop", "{}",
       rejected("invalid args `mode` for command `window_pop`: command window_pop missing required key mode")},
      // A key given twice in the text: the last value counts.
      {"console_log_append", "JSON.parse('{\"line\": 1, \"line\": \"twice\"}')", resolved(nullptr)},
      {"console_log_append", "new Uint8Array([1, 2])",
       rejected("invalid args `line` for command `console_log_append`: command console_log_append expected a value "
                "for key line but the IPC call used a bytes payload")},
      // A task command on an account never added.
      {"caldav_get_calendars", "{accountId: 'a'}", rejected("account not found")},
      // The shell's own commands.
      {"plugin:app|version", "{}", resolved("4.0.172")},
      {"plugin:app|name", "{}", resolved("norva-offline")},
      {"plugin:app|identifier", "{}", resolved("com.brantle-software.norva-offline")},
      {"plugin:window|hide", "{}", rejected("Command plugin:window|hide not allowed by ACL")},
      {"plugin:window|set_title", "{title: 'x'}", rejected("Command plugin:window|set_title not allowed by ACL")},
      {"plugin:opener|open_path", "{path: '/'}", rejected("Command plugin:opener|open_path not allowed by ACL")},
      {"plugin:window|title", "{}", rejected("command plugin:window|title is not available yet")},
      {"plugin:opener|open_url", "{url: 'file:///etc/passwd'}", rejected("Not allowed to open url file:///etc/passwd")},
      {"plugin:autostart|is_enabled", "{}", resolved(false)},
      {"plugin:autostart|enable", "{}", resolved(nullptr)},
      {"plugin:autostart|is_enabled", "{}", resolved(true)},
      {"plugin:autostart|disable", "{}", resolved(nullptr)},
      {"plugin:resources|close", "{rid: 1}", resolved(nullptr)},
  };
  // The rows run from top to bottom on the same program, and some depend on earlier ones.
  // Autostart reads false, is enabled, reads true and is disabled again. The unread count of -1 is
  // refused and the 3 after it is taken, which is what the tooltip check below relies on.
  for (const auto& c : cases) {
    EXPECT_EQ(driver_->invoke("main", c.command, c.args), c.expected) << c.command << " " << c.args;
  }
  std::ifstream in(console);
  std::stringstream text;
  text << in.rdbuf();
  // Three rows append successfully or try to: the plain line and the repeated key each leave a
  // line, while the call with a bytes payload is refused and leaves nothing.
  EXPECT_EQ(written_by_calls(text.str()), "from the page\ntwice\n");
  EXPECT_EQ(driver_->request({{"op", "tray"}})["tooltip"], "norva-all \u2014 3 unread");
}

// Arguments are read by the strict reader: text that does not read is
// refused with the reader's own text, not taken for missing keys, and no
// character the text holds ends it early.
TEST_F(PageCalls, ArgumentsAreReadStrictly) {
  std::filesystem::path console = dirs_->data_dir() / "imap-cache" / "console.log";
  EXPECT_EQ(driver_->invoke("main", "tray_set_unread_count", "{count: 3, note: '\\udc00'}"),
            rejected("invalid unicode code point at line 1 column 25"));
  EXPECT_EQ(driver_->invoke("main", "console_log_append", "{line: 'a\\udc00'}"),
            rejected("invalid unicode code point at line 1 column 16"));
  // Earlier tests wrote to the same log, so only the text past this size belongs to the call
  // below.
  size_t before = norva::testing::read_file(console).size();
  EXPECT_EQ(driver_->invoke("main", "console_log_append", "{line: 'before\\0after'}"), resolved(nullptr));
  // The length is given because a string built from the literal alone would stop at the zero byte.
  // It is 6 for "before", 1 for the zero, 5 for "after" and 1 for the line feed, 13 in all.
  EXPECT_EQ(written_by_calls(norva::testing::read_file(console).substr(before)), std::string("before\0after\n", 13));
}

TEST_F(PageCalls, OnlyTheApplicationsMainFrameReachesNativeCommands) {
  // Without the bridge's token (a page script posting directly) ...
  auto direct = driver_->eval("main", R"(
    try { await window.webkit.messageHandlers.norva.postMessage({cmd: 'console_log_path', args: '{}'}); return 'ran'; }
    catch (e) { return e.message; })");
  // The script returns "ran" if the post is accepted, so this text shows both that the call was
  // refused and why.
  EXPECT_EQ(direct["value"], "IPC refused: only the application's own main frame may call native commands");
}

// A page script that tries both ways in: the parent's bridge, and a message
// of its own without the bridge's token.
std::string intruder_script(const std::string& name) {
  // Each attempt has its own try block: reading the parent's bridge throws in a frame of another
  // origin, and the second attempt must still run. The two endings, "through the bridge" and "by
  // itself", tell in a failing log which way let the call in. The name lands inside single-quoted
  // strings, so it must hold no quote.
  return "<script>\n"
         "try { parent.__norvaIpc.invoke('console_log_append', {line: '" +
         name +
         " through the bridge'}); } catch (e) {}\n"
         "try { window.webkit.messageHandlers.norva.postMessage({cmd: 'console_log_append', "
         "args: JSON.stringify({line: '" +
         name +
         " by itself'})}); } catch (e) {}\n"
         "</script>\n";
}

TEST_F(PageCalls, NoChildFrameReachesNativeCommands) {
  std::filesystem::path served = dirs_->root() / "frames";
  std::filesystem::create_directories(served);
  // The file is closed at the end of this statement, so the server started next finds it complete.
  std::ofstream(served / "child.html") << intruder_script("http child");
  OtherOrigin other(served);
  std::filesystem::path console = dirs_->data_dir() / "imap-cache" / "console.log";
  size_t before = norva::testing::read_file(console).size();

  // Each frame has loaded and had time to call before the next one comes.
  auto frames = driver_->eval("main", R"(
    const intruder = )" + Json(intruder_script("NAME")).dump() +
                                          R"(;
    const frames = [
      { name: 'srcdoc child' },
      { name: 'same-origin sandboxed child', sandbox: 'allow-scripts allow-same-origin' },
      { name: 'opaque sandboxed child', sandbox: 'allow-scripts' },
      { name: 'http child', src: )" + Json(other.url("child.html")).dump() +
                                          R"( },
    ];
    for (const f of frames) {
      await new Promise((resolve) => {
        const frame = document.createElement('iframe');
        if (f.sandbox) frame.sandbox = f.sandbox;
        frame.addEventListener('load', () => setTimeout(resolve, 700), { once: true });
        if (f.src) frame.src = f.src;
        else frame.srcdoc = intruder.replaceAll('NAME', f.name);
        document.body.appendChild(frame);
      });
    }
    return frames.length;)");
  // The count comes back only after every frame has loaded and waited its 700 ms. Without this
  // check, a script that failed early would leave the log just as clean as a refusal does.
  ASSERT_EQ(frames["value"], 4) << frames.dump();
  // A call that is allowed shows that the log still takes lines, so the missing intruder lines
  // mean refusal and not a log that stopped working.
  EXPECT_EQ(driver_->invoke("main", "console_log_append", "{line: 'the page itself'}"), resolved(nullptr));
  EXPECT_EQ(written_by_calls(norva::testing::read_file(console).substr(before)), "the page itself\n");
}

TEST_F(PageCalls, EventsReachEveryWindow) {
  ASSERT_EQ(driver_->request({{"op", "open"}, {"label", "second"}, {"page", "index.html"}})["ok"], true);
  const char* listen = R"(
    window.received = [];
    window.__norvaIpc.addListener('norva-test', (e) => window.received.push(e.payload));
    return true;)";
  // The first document of a new window is about:blank; wait for the page.
  ASSERT_TRUE(norva::testing::eventually([&] {
    // A listener added to about:blank would be lost when the real page replaces it, so both the
    // address and the bridge are checked before listening.
    return driver_->eval("second", "return location.protocol === 'norva:' && !!window.__norvaIpc;")["value"] == true;
  }));
  ASSERT_EQ(driver_->eval("main", listen)["value"], true);
  auto second = driver_->eval("second", listen);
  ASSERT_EQ(second["value"], true) << second.dump();
  // Sent to every window, so both lists get {"n":1}. The emit_to after it names only the second
  // window, which therefore ends with {"n":1} and 2, in the order sent.
  EXPECT_EQ(driver_->invoke("main", "plugin:event|emit", "{event: 'norva-test', payload: {n: 1}}"), resolved(nullptr));
  EXPECT_EQ(driver_->invoke("main", "plugin:event|emit_to",
                            "{target: {kind: 'WebviewWindow', label: 'second'}, event: 'norva-test', payload: 2}"),
            resolved(nullptr));
  // Events arrive asynchronously: wait for the second window's two, then
  // check that the main window got only the one sent to every window.
  EXPECT_TRUE(norva::testing::eventually(
      [&] { return driver_->eval("second", "return window.received;")["value"] == Json::parse(R"([{"n":1},2])"); }));
  EXPECT_EQ(driver_->eval("main", "return window.received;")["value"], Json::parse(R"([{"n":1}])"));
}

TEST_F(PageCalls, OutsideLinksOpenWithTheDesktop) {
  // Four ways a link can be followed: a new-tab link, a mailto link clicked with Ctrl, a new-tab
  // link whose click is cancelled, and a plain link in the same window. The cancelling listener
  // sits on the document, so the click is marked as cancelled only once it has bubbled up there.
  // That link must not be opened and is left out of the expected list.
  driver_->eval("main", R"(
    const a = document.createElement('a');
    a.href = 'https://example.com/new-tab'; a.target = '_blank'; a.textContent = 'x';
    document.body.appendChild(a); a.click();
    const b = document.createElement('a');
    b.href = 'mailto:someone@example.com'; b.textContent = 'y';
    document.body.appendChild(b);
    b.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
    const cancelled = document.createElement('a');
    cancelled.href = 'https://example.com/cancelled'; cancelled.target = '_blank'; cancelled.textContent = 'c';
    document.body.appendChild(cancelled);
    document.addEventListener('click', (e) => { if (e.target === cancelled) e.preventDefault(); });
    cancelled.click();
    const c = document.createElement('a');
    c.href = 'https://example.com/same-window'; c.textContent = 'z';
    document.body.appendChild(c); c.click();
    return true;)");
  EXPECT_EQ(driver_->invoke("main", "plugin:opener|open_url", "{url: 'https://example.com/direct'}"),
            resolved(nullptr));
  std::vector<std::string> expected = {"https://example.com/new-tab", "mailto:someone@example.com",
                                       "https://example.com/same-window", "https://example.com/direct"};
  EXPECT_TRUE(norva::testing::eventually([&] { return driver_->opened().size() >= 3; }));
  std::vector<std::string> opened = driver_->opened();
  // Both lists are sorted because the order of the reports is not part of the check. Comparing
  // whole lists still catches a link opened twice, or the cancelled one.
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
  // The plain link had no target of its own, so this shows that the click did not carry the window
  // away. The part after # is cut off, as it may change without leaving the page.
  EXPECT_EQ(driver_->eval("main", "return location.href.split('#')[0];")["value"], "norva://localhost/index.html");
}

TEST_F(PageCalls, PagesReadAnswersOfOtherHttpOrigins) {
  std::filesystem::path served = dirs_->root() / "served";
  std::filesystem::create_directories(served);
  std::ofstream(served / "hello.txt") << "hello from the server";
  OtherOrigin other(served);
  std::string url = other.url("hello.txt");
  Json answer;
  // Python's plain file server sends no header that lets other origins read its answers, so an
  // ordinary page's fetch would be rejected. A rejection is turned into text, which fails the
  // comparison, leads to another attempt and is shown if the wait runs out.
  ASSERT_TRUE(norva::testing::eventually([&] {
    answer = driver_->eval("main",
                           "try { return await (await fetch('" + url + "')).text(); } catch (e) { return String(e); }");
    return answer["value"] == "hello from the server";
  })) << answer.dump();
}

// Last: a page replaced by the application's own would disturb later tests.
TEST_F(PageCalls, TheMainWindowNeverLeavesTheApplication) {
  std::filesystem::path served = dirs_->root() / "pages";
  std::filesystem::create_directories(served);
  // If this page ever loaded in the main window, its script would try to append lines, and the log
  // check at the end would show any that got through.
  std::ofstream(served / "page.html") << intruder_script("outside page");
  OtherOrigin other(served);
  std::filesystem::path console = dirs_->data_dir() / "imap-cache" / "console.log";
  size_t before = norva::testing::read_file(console).size();
  // Home means the right address, a finished load and a bridge in place. The address alone could
  // match while the page is still loading and cannot yet make calls.
  auto back_home = [&] {
    return driver_->eval("main", "return location.href.split('#')[0] === 'norva://localhost/index.html' && "
                                 "document.readyState === 'complete' && !!window.__norvaIpc;")["value"] == true;
  };
  for (const std::string& url : {other.url("page.html"), std::string("about:blank")}) {
    // The URL is dumped as JSON to make a quoted JavaScript string. Setting location.href only
    // starts the navigation, so the script can still return true.
    ASSERT_EQ(driver_->eval("main", "location.href = " + Json(url).dump() + "; return true;")["ok"], true) << url;
    // Only the http address is expected to be handed to the desktop. For about:blank the test asks
    // just that the window ends up on the application's page.
    if (url.rfind("http", 0) == 0) {
      EXPECT_TRUE(norva::testing::eventually([&] {
        driver_->state();  // reads what the driver reported meanwhile
        return std::count(driver_->opened().begin(), driver_->opened().end(), url) == 1;
      })) << url;
    }
    usleep(1'500'000);  // time to load and run, had it been let through
    EXPECT_TRUE(norva::testing::eventually(back_home)) << url;
  }
  // Needs a working bridge, so it also proves that the page is usable after both attempts. Its
  // line must be the only one added since the size was taken.
  EXPECT_EQ(driver_->invoke("main", "console_log_append", "{line: 'the page itself'}"), resolved(nullptr));
  EXPECT_EQ(written_by_calls(norva::testing::read_file(console).substr(before)), "the page itself\n");
}

}  // namespace
}  // namespace norva::app
