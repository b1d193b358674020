// Downloads against a loopback HTTP server: saving, fetching as base64 and
// opening, with the status and content guards refusing before anything is
// written, and only http and https reachable.
#include "core/base64.hpp"
#include "desktop_fixture.hpp"
#include "support/peers.hpp"

namespace norva::desktop::testing {
namespace {

using norva::imap::testing::free_loopback_port;
using norva::imap::testing::PeerProcess;
using norva::imap::testing::wait_for_port;

// Starts a local HTTP server that answers from a table of routes, then calls the download commands
// against it. The file chooser and the opener are stub scripts, so a test decides which path the
// user picks and can read back what was launched. SetUp has a fixed order: environment, port,
// routes file, server process, and a wait until the port answers. The tests then follow a download
// through its status check, its content check, the write and the launch, and look for files left
// behind by a refusal.
class Downloads : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (temp.path() / "no-bus").string());  // no portal
    // This drops the machine's own programs from PATH, so only stubs can be found by name; the
    // server below is therefore started by its full path.
    set_env("PATH", bin().string());
    port = free_loopback_port();
    base = "http://127.0.0.1:" + std::to_string(port);
    const json::Value routes = {
        {"/a.txt", {{"status", 200}, {"type", "text/plain"}, {"body", "hello"}}},
        {"/empty", {{"status", 200}}},
        {"/gone", {{"status", 500}, {"type", "text/plain"}, {"body", "boom"}}},
        {"/login", {{"status", 200}, {"type", "Text/HTML; charset=UTF-8"}, {"body", "<html>login</html>"}}},
        {"/doc.pdf", {{"status", 200}, {"type", "application/pdf"}, {"body", "%PDF-1.7 body"}}},
        {"/FAKE.PDF", {{"status", 200}, {"type", "application/octet-stream"}, {"body", "PK\x03\x04zip"}}},
        {"/moved", {{"status", 302}, {"location", "/a.txt"}}},
        {"/to-file", {{"status", 302}, {"location", "file:///etc/passwd"}}},
        {"/broken", {{"status", 200}, {"type", "text/plain"}, {"body", "part"}, {"short", 100}}},
    };
    routes_file = temp.path() / "routes.json";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the server starts.
    std::ofstream(routes_file) << json::to_text(routes);
    server = PeerProcess({"/usr/bin/python3", (fs::path(NORVA_PEERS_DIR) / "download_server.py").string(), "--port",
                          std::to_string(port), "--routes", routes_file.string()});
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // against a server that is not there.
    ASSERT_TRUE(wait_for_port(port));
  }
  // The command takes the chosen path from the dialog's standard output, so a script that echoes a
  // path plays the user's choice.
  void chooser(const fs::path& path) { stub("zenity", "echo '" + path.string() + "'"); }
  fs::path view() const { return tmp() / "norva" / "ViewFiles"; }
  std::string url(const std::string& path) const { return base + path; }

  uint16_t port = 0;
  std::string base;
  fs::path routes_file;
  PeerProcess server;
};

TEST_F(Downloads, DownloadToDiskSavesTheBodyWhereTheUserChose) {
  const fs::path chosen = temp.path() / "saved.txt";
  chooser(chosen);
  // "/moved" redirects to "/a.txt", so the saved "hello" shows that the redirect was followed. The
  // chosen name wins over the suggested one.
  EXPECT_EQ(call("download_to_disk", "{\"url\":" + quoted(url("/moved")) + ",\"suggestedFilename\":\"a.txt\"}"),
            "ok: " + quoted(chosen.string()));
  EXPECT_EQ(read_file(chosen), "hello");
  // No cookie and no User-Agent of the program's own.
  const std::string log = read_file(routes_file.string() + ".log");
  EXPECT_EQ(log.find("User-Agent"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cookie"), std::string::npos) << log;
  // A dialog that exits with 1 counts as cancelled: the answer is an empty path, not an error.
  stub("zenity", "exit 1");
  EXPECT_EQ(call("download_to_disk", "{\"url\":" + quoted(url("/a.txt")) + ",\"suggestedFilename\":\"a.txt\"}"),
            "ok: \"\"");
}

TEST_F(Downloads, ErrorStatusesAndFailuresSaveNothing) {
  const fs::path chosen = temp.path() / "saved.bin";
  chooser(chosen);
  // "/nothing-here" is not in the routes and gets 404, while "/gone" is a route with status 500;
  // both commands word the refusal alike.
  for (const char* path : {"/nothing-here", "/gone"}) {
    const std::string status = std::string(path) == "/gone" ? "500" : "404";
    EXPECT_EQ(call("download_to_disk", "{\"url\":" + quoted(url(path)) + ",\"suggestedFilename\":\"x\"}"),
              "err: HTTP " + status + " from " + url(path));
    EXPECT_EQ(call("download_file_base64", "{\"url\":" + quoted(url(path)) + "}"),
              "err: HTTP " + status + " from " + url(path));
  }
  std::string broken = call("download_to_disk", "{\"url\":" + quoted(url("/broken")) + ",\"suggestedFilename\":\"x\"}");
  // Only the start of the message is compared, since the rest depends on how the transfer failed.
  EXPECT_EQ(broken.rfind("err: read failed: ", 0), 0u) << broken;
  const std::string closed = "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/x";
  std::string refused = call("download_to_disk", "{\"url\":" + quoted(closed) + ",\"suggestedFilename\":\"x\"}");
  EXPECT_EQ(refused.rfind("err: download failed: ", 0), 0u) << refused;
  // The chooser offered this path for every attempt. "/broken" is the telling case: it starts with
  // status 200 and some body, and still no partial file may remain.
  EXPECT_FALSE(fs::exists(chosen));
}

TEST_F(Downloads, DownloadFileBase64) {
  EXPECT_EQ(call("download_file_base64", "{\"url\":" + quoted(url("/a.txt")) + "}"), "ok: \"aGVsbG8=\"");
  EXPECT_EQ(call("download_file_base64", "{\"url\":" + quoted(url("/empty")) + "}"), "ok: \"\"");
  EXPECT_EQ(call("download_file_base64", R"({"url":"http://127.0.0.1:1/x"})").rfind("err: ", 0), 0u);
  // Only http and https, redirects included: no local file comes back.
  for (const std::string& u : {std::string("file:///etc/passwd"), url("/to-file")}) {
    std::string answer = call("download_file_base64", "{\"url\":" + quoted(u) + "}");
    // The first address is a local file, the second an HTTP address that redirects to one, so the
    // scheme has to be checked again after a redirect.
    EXPECT_EQ(answer.rfind("err: ", 0), 0u) << answer;
  }
}

TEST_F(Downloads, DownloadAndOpenGuardsBeforeWriting) {
  recording_stub("xdg-open");
  auto open = [&](const std::string& path, const std::string& mime, const std::string& filename) {
    return call("download_and_open", "{\"url\":" + quoted(url(path)) + ",\"filename\":" + quoted(filename) +
                                         ",\"mimeType\":" + quoted(mime) + "}");
  };
  // The server sent "Text/HTML; charset=UTF-8"; the message shows it in lower case.
  EXPECT_EQ(open("/login", "application/pdf", "a.pdf"),
            "err: server returned HTML (Content-Type: text/html; charset=utf-8) for non-HTML URL " + url("/login") +
                " \u2014 likely dead session or wrong URL");
  // Neither MIME type mentions PDF here, so the names ending in "pdf" make it a PDF request. The
  // body starts with "PK", 03, 04, and bytes that cannot be printed appear as dots: "PK..zip".
  EXPECT_EQ(open("/FAKE.PDF", "application/octet-stream", "b.pdf"),
            "err: server returned non-PDF content for PDF request (first bytes: PK..zip) url=" + url("/FAKE.PDF") +
                " \u2014 likely wrong URL / dead session / hierarchical partId encoding mismatch");
  EXPECT_EQ(open("/gone", "text/plain", "c.txt"), "err: HTTP 500 from " + url("/gone"));
  // The viewing directory may exist after a refusal, but it must hold no file.
  EXPECT_FALSE(fs::exists(view()) && !fs::is_empty(view()));
  EXPECT_FALSE(fs::exists(bin() / "xdg-open.args"));

  // The same page that was refused above is accepted once HTML is asked for, whatever the case of
  // the type.
  EXPECT_EQ(open("/login", "TEXT/HTML", "page.html"), "ok: " + quoted((view() / "page.html").string()));
  EXPECT_EQ(read_file(view() / "page.html"), "<html>login</html>");
  EXPECT_EQ(open("/doc.pdf", "application/pdf", "d/e.pdf"), "ok: " + quoted((view() / "d-e.pdf").string()));
  EXPECT_EQ(read_file(view() / "d-e.pdf"), "%PDF-1.7 body");
  // The record is read without waiting, so the launcher must have finished before each answer came
  // back.
  EXPECT_EQ(recorded("xdg-open"),
            "--\n" + (view() / "page.html").string() + "\n--\n" + (view() / "d-e.pdf").string() + "\n");
}

}  // namespace
}  // namespace norva::desktop::testing
