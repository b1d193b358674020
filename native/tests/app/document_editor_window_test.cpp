// A document opened for editing in the real window, in gateway mode: the
// gateway is asked through the program's HTTP proxy, the editor's loopback
// page is framed inside the program's own page, and a save reaches the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness/frame_driver.hpp"
#include "harness/screenshot.hpp"
#include "window_session.hpp"

namespace norva::app {
namespace {

using norva::testing::FrameDriver;
using norva::testing::Process;
using norva::testing::RunDirs;

const char* const kStatus = "(document.querySelector('.collabora-overlay .collabora-status')?.textContent ?? '')";

TEST(DocumentEditorWindow, ANewSheetOpensInTheEditorThroughTheGatewayAndSaves) {
  std::unique_ptr<Process> server;
  std::unique_ptr<Process> editor;
  std::string url = start_zenro_server(server);
  ASSERT_FALSE(url.empty());
  std::string editor_url = start_node_peer(editor, {NORVA_NODE, NORVA_WOPI_EDITOR_STUB});
  ASSERT_FALSE(editor_url.empty());

  RunDirs dirs;
  FrameDriver driver(dirs);
  ASSERT_TRUE(page_shows(driver, "document.querySelector('#login-form') !== null")) << driver.stderr_text();
  // The server's preferences name the editor and switch the gateway on.
  ASSERT_TRUE(store_server_prefs(
      driver, url, "ann", "ann-pass",
      "<CollaboraUrl>" + editor_url + "</CollaboraUrl><WopiGatewayEnabled>yes</WopiGatewayEnabled>"));

  ASSERT_TRUE(submit_sign_in(driver, url, "ann", "ann-pass"));
  ASSERT_TRUE(page_shows(driver, "document.querySelector('[data-view=mail]') !== null")) << page_report(driver, dirs);

  // Create New offers the sheet once editing is enabled after the sign-in.
  const std::string sheet_entry = R"(document.querySelector('[data-create=".xlsx"]'))";
  ASSERT_TRUE(page_shows(
      driver, "(" + sheet_entry + " ?? document.getElementById('create-new').click()) && " + sheet_entry + " !== null"))
      << page_report(driver, dirs);
  ASSERT_EQ(driver.eval("main", sheet_entry + ".click(); return true;")["value"], true);
  ASSERT_TRUE(page_shows(driver, "document.getElementById('new-document-name') !== null")) << page_report(driver, dirs);
  ASSERT_EQ(driver.eval("main", R"(
    // A failure is told in an alert, which would stop the page: kept for the report instead.
    window.__norvaAlerts = [];
    window.alert = (text) => window.__norvaAlerts.push(String(text));
    const field = document.getElementById('new-document-name');
    field.value = 'Budget';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    document.getElementById('new-document-create').click();
    return true;)")["value"],
            true);

  // The gateway answered through the proxy and the framed editor loaded the copy.
  ASSERT_TRUE(page_shows(driver, std::string(kStatus) + " === 'Editing'"))
      << driver.eval("main", "return window.__norvaAlerts;").dump() << page_report(driver, dirs);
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
  EXPECT_TRUE(page_shows(driver, "window.__norvaStatuses.includes('Saved!')")) << page_report(driver, dirs);
}

}  // namespace
}  // namespace norva::app
