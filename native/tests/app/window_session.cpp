/*
 * Starts node servers for window tests and drives the page by building JavaScript that the frame
 * driver evaluates in the main window. A test first gets a server's address, then passes it to the
 * sign-in or preference helper, and polls the page for the outcome. Failures come back as "" or
 * false, so the caller has to assert on them.
 */
#include "window_session.hpp"

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

namespace norva::app {

using norva::testing::FrameDriver;
using norva::testing::Process;
using norva::testing::RunDirs;

// The new process is made before the one already in peer is destroyed, so a restart on the same
// port needs peer.reset() first. Only the first line of output is searched for the address.
std::string start_node_peer(std::unique_ptr<Process>& peer, const std::vector<std::string>& args) {
  peer = std::make_unique<Process>(args, std::map<std::string, std::string>{}, true);
  auto line = peer->read_line(std::chrono::seconds(60));
  std::smatch m;
  if (!line || !std::regex_search(*line, m, std::regex(R"(http://[0-9.]+:[0-9]+)"))) return "";
  return m.str(0);
}

std::string start_zenro_server(std::unique_ptr<Process>& server, int port) {
  return start_node_peer(server, {NORVA_NODE, NORVA_ZENRO_SERVER, "--port", std::to_string(port)});
}

// Only a JSON true ends the wait; a merely truthy value such as a string or 1 keeps polling, hence
// conditions written as comparisons.
bool page_shows(FrameDriver& driver, const std::string& condition, std::chrono::seconds limit) {
  return norva::testing::eventually([&] { return driver.eval("main", "return " + condition + ";")["value"] == true; },
                                    limit);
}

namespace {

std::filesystem::path console_log_path(const RunDirs& dirs) { return dirs.data_dir() / "imap-cache" / "console.log"; }

}  // namespace

std::string read_console_log(const RunDirs& dirs) {
  std::ifstream log(console_log_path(dirs));
  return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
}

std::string page_report(FrameDriver& driver, const RunDirs& dirs) {
  std::string report =
      driver.eval("main", "return location.hash + ' | ' + document.body.innerText.slice(0, 400);").dump();
  std::ifstream log(console_log_path(dirs));
  std::deque<std::string> tail;
  for (std::string line; std::getline(log, line);) {
    tail.push_back(line);
    if (tail.size() > 40) tail.pop_front();
  }
  for (const auto& line : tail) report += "\n" + line;
  return report;
}

namespace {

// A text as a JavaScript string literal.
std::string js_text(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

// Setting value from a script fires no input event, so each field sends its own for the page's
// listeners. True means the button was clicked, not that the sign-in succeeded; callers wait for
// the mail view.
bool submit_sign_in(FrameDriver& driver, const std::string& url, const std::string& user, const std::string& password) {
  auto typed =
      driver.eval("main", "const values = { 'login-server': " + js_text(url) + ", 'login-user': " + js_text(user) +
                              ", 'login-password': " + js_text(password) + " };" + R"js(
    for (const [id, text] of Object.entries(values)) {
      const field = document.getElementById(id);
      if (!field) return false;
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
    document.getElementById('login-submit').click();
    return true;)js");
  return typed["value"] == true;
}

// The login reply's urlID names the session that the preferences are posted to. prefs_xml goes
// into the body unescaped, so it must be well-formed XML. A successful HTTP status still counts as
// failure when the answer contains errorText.
bool store_server_prefs(FrameDriver& driver, const std::string& url, const std::string& user,
                        const std::string& password, const std::string& prefs_xml) {
  auto stored = driver.eval("main", "const base = " + js_text(url) + ", user = " + js_text(user) + ", password = " +
                                        js_text(password) + ", prefs = " + js_text(prefs_xml) + ";" + R"js(
    const query = new URLSearchParams({ userName: user, password });
    const login = await (await fetch(base + '/ZENROLogin/?' + query)).text();
    const urlID = /urlID="([^"]+)"/.exec(login)?.[1];
    if (!urlID) return false;
    const answer = await fetch(base + '/Session/' + urlID + '/sync', {
      method: 'POST',
      body: '<ZENRO><prefsStore id="1">' + prefs + '</prefsStore></ZENRO>',
    });
    return answer.ok && !(await answer.text()).includes('errorText');)js");
  return stored["value"] == true;
}

}  // namespace norva::app
