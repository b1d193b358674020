// A document opened for editing in the real window, in gateway mode: the
// gateway is asked through the program's HTTP proxy, the editor's loopback
// page is framed inside the program's own page, and a save reaches the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "harness/frame_driver.hpp"
#include "harness/screenshot.hpp"

namespace norva::app {
namespace {

using norva::testing::FrameDriver;
using norva::testing::Process;
using norva::testing::RunDirs;

// A node script that prints its loopback address first; that address.
std::string start_peer(std::unique_ptr<Process>& peer, const std::vector<std::string>& args) {
  peer = std::make_unique<Process>(args, std::map<std::string, std::string>{}, true);
  auto line = peer->read_line(std::chrono::seconds(60));
  std::smatch m;
  if (!line || !std::regex_search(*line, m, std::regex(R"(http://[0-9.]+:[0-9]+)"))) return "";
  return m.str(0);
}

bool page_shows(FrameDriver& driver, const std::string& condition,
                std::chrono::seconds limit = std::chrono::seconds(120)) {
  auto end = std::chrono::steady_clock::now() + limit;
  do {
    if (driver.eval("main", "return " + condition + ";")["value"] == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::string page_text(FrameDriver& driver) {
  return driver.eval("main", "return location.hash + ' | ' + document.body.innerText.slice(0, 600);").dump();
}

const char* const kStatus = "(document.querySelector('.collabora-overlay .collabora-status')?.textContent ?? '')";

TEST(DocumentEditorWindow, ANewSheetOpensInTheEditorThroughTheGatewayAndSaves) {
  std::unique_ptr<Process> server;
  std::unique_ptr<Process> editor;
  std::string url = start_peer(server, {NORVA_NODE, NORVA_ZENRO_SERVER, "--port", "0"});
  ASSERT_FALSE(url.empty());
  std::string editor_url = start_peer(editor, {NORVA_NODE, NORVA_WOPI_EDITOR_STUB});
  ASSERT_FALSE(editor_url.empty());

  RunDirs dirs;
  FrameDriver driver(dirs);
  ASSERT_TRUE(page_shows(driver, "document.querySelector('#login-form') !== null")) << driver.stderr_text();
  // The server's preferences name the editor and switch the gateway on.
  auto stored = driver.eval("main", "const base = '" + url + "', editor = '" + editor_url + "';" + R"js(
    const login = await (await fetch(base + '/ZENROLogin/?userName=ann&password=ann-pass')).text();
    const urlID = /urlID="([^"]+)"/.exec(login)[1];
    const answer = await fetch(base + '/Session/' + urlID + '/sync', {
      method: 'POST',
      body: '<ZENRO><prefsStore id="1"><CollaboraUrl>' + editor + '</CollaboraUrl>' +
            '<WopiGatewayEnabled>yes</WopiGatewayEnabled></prefsStore></ZENRO>',
    });
    return answer.ok;)js");
  ASSERT_EQ(stored["value"], true) << stored.dump();

  auto typed = driver.eval("main", R"(
    const type = (id, text) => {
      const field = document.getElementById(id);
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    };
    type('login-server', ')" + url + R"(');
    type('login-user', 'ann');
    type('login-password', 'ann-pass');
    document.getElementById('login-submit').click();
    return true;)");
  ASSERT_EQ(typed["value"], true) << typed.dump();
  ASSERT_TRUE(page_shows(driver, "document.querySelector('[data-view=mail]') !== null")) << page_text(driver);

  // Create New offers the sheet once editing is enabled after the sign-in.
  ASSERT_TRUE(page_shows(driver, R"((() => {
    document.querySelector('[data-create=xlsx]') ?? document.getElementById('create-new').click();
    return document.querySelector('[data-create=xlsx]') !== null;
  })())"))
      << page_text(driver);
  ASSERT_EQ(driver.eval("main", "document.querySelector('[data-create=xlsx]').click(); return true;")["value"], true);
  ASSERT_TRUE(page_shows(driver, "document.getElementById('new-document-name') !== null")) << page_text(driver);
  ASSERT_EQ(driver.eval("main", R"(
    const field = document.getElementById('new-document-name');
    field.value = 'Budget';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    document.getElementById('new-document-create').click();
    return true;)")["value"],
            true);

  // The gateway answered through the proxy and the framed editor loaded the copy.
  ASSERT_TRUE(page_shows(driver, std::string(kStatus) + " === 'Editing'")) << page_text(driver);
  EXPECT_EQ(driver.eval("main", "return document.querySelector('.collabora-frame').src.startsWith('" + editor_url +
                                    "/browser/dist/cool.html?WOPISrc=');")["value"],
            true);
  driver.eval("main", "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  EXPECT_TRUE(norva::testing::save_painted_window(
      driver.state(), std::filesystem::path(NORVA_SCREENSHOT_DIR) / "document_editor_window.png"));

  // Save: the editor writes its bytes back and confirms.
  ASSERT_EQ(driver.eval("main", R"(
    window.__norvaStatuses = [];
    const status = document.querySelector('.collabora-overlay .collabora-status');
    new MutationObserver(() => window.__norvaStatuses.push(status.textContent))
      .observe(status, { childList: true, characterData: true, subtree: true });
    document.querySelector('.collabora-overlay [data-action=save]').click();
    return true;)")["value"],
            true);
  EXPECT_TRUE(page_shows(driver, "window.__norvaStatuses.includes('Saved!')")) << page_text(driver);
}

}  // namespace
}  // namespace norva::app
