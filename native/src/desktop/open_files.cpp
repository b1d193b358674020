/*
 * Puts fetched or decoded bytes into a viewing file and starts a program on it, or hands a URL
 * straight to a desktop launcher. Both file commands run in the same order: obtain the bytes,
 * write them under a cleaned name, then open the result. A chosen program is started without
 * waiting, while the default application goes through system_open, which waits for the launcher to
 * exit. Each step's error ends the command and is returned to the caller.
 */
#include "desktop/open_files.hpp"

#include <glib.h>

#include <cstdio>
#include <vector>

#include "core/base64.hpp"
#include "core/file_io.hpp"
#include "core/json/utf8.hpp"
#include "desktop/blob_cache.hpp"
#include "desktop/http_download.hpp"

namespace norva::desktop {

namespace {

// Changes only A to Z, independent of the locale; bytes of multi-byte characters pass through as
// they are.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// The first bytes of a body for an error text, non-printable bytes as ".".
std::string shown_bytes(const std::string& body, size_t count) {
  std::string out = body.substr(0, count);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
  return out;
}

// Writes `bytes` to the viewing directory under the caller's name.
Result<std::filesystem::path> write_viewing_file(const std::string& filename, std::string_view bytes) {
  // The directory step comes first because its returned path is the base for the file. Mode 0600
  // keeps the file readable by its owner only.
  auto dir = create_private_temp_dir("ViewFiles");
  if (!dir) return error(dir.error());
  const std::filesystem::path file = *dir / viewing_file_name(filename);
  if (auto written = write_whole_file(file, bytes, 0600, true); !written) return error(written.error());
  return file;
}

bool is_default_application(const std::optional<std::string>& program) { return !program || *program == "system"; }

// Takes ownership of the error and frees it, so the caller's pointer is dangling afterwards. A
// null error gives a fixed text.
std::string take_message(GError* err) {
  std::string text = err ? err->message : "unknown failure";
  if (err) g_error_free(err);
  return text;
}

// The result points into the strings of args, which must stay alive and unchanged until the spawn
// call returns. GLib needs the closing null to find the end of the list.
std::vector<gchar*> argv_of(std::vector<std::string>& args) {
  std::vector<gchar*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

Status system_open(const std::string& target) {
  const std::vector<std::vector<std::string>> launchers = {
      {"xdg-open", target}, {"gio", "open", target}, {"gnome-open", target}, {"kde-open", "--", target}};
  std::string last_failure = "no launcher";
  // Copied by value because argv_of needs writable strings and the launcher table is const.
  for (auto args : launchers) {
    std::vector<gchar*> argv = argv_of(args);
    GError* err = nullptr;
    gint status = 0;
    // False means the launcher could not be started, and only that moves the search on to the next
    // one.
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      &err)) {
      last_failure = take_message(err);  // not installed: the next one
      continue;
    }
    // A launcher that ran but exited with a failure ends the search. If xdg-open is missing and
    // gio exits with 2, the error names gio and gnome-open is not tried. The error pointer is
    // still null here, as GLib requires, because the spawn succeeded.
    if (g_spawn_check_wait_status(status, &err)) return ok();
    return error("open failed: " + args[0] + ": " + take_message(err));
  }
  return error("open failed: " + last_failure);
}

std::string viewing_file_name(const std::string& filename) {
  std::string name;
  // Walks by code point rather than by byte, so the continuation bytes 0x80 to 0x9F inside a valid
  // character are not taken for control characters. "a/b:c.pdf" becomes "a-b-c.pdf", and an
  // accented letter stays whole.
  for (size_t pos = 0; pos < filename.size();) {
    uint32_t cp = 0;
    size_t len = json::decode_utf8(filename, pos, cp);
    // A byte that does not decode is kept as it is, and advancing by one guarantees that the loop
    // ends.
    if (len == 0) {
      name += filename[pos++];
      continue;
    }
    const bool replaced = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) ||
                          (cp < 0x80 && std::string_view("\"*/:<>?\\|").find(char(cp)) != std::string::npos);
    if (replaced)
      name += '-';
    else
      name.append(filename, pos, len);
    pos += len;
  }
  // An empty name also ends up here, since the search finds nothing in it.
  if (name.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return "attachment.bin";
  return name;
}

Status open_written_file(const std::filesystem::path& file, const std::optional<std::string>& program) {
  if (is_default_application(program)) return system_open(file.string());
  std::vector<std::string> args = {*program, file.string()};
  std::vector<gchar*> argv = argv_of(args);
  GError* err = nullptr;
  // Not waited for; GLib reaps it.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &err)) {
    // The message is taken before the fallback because it is needed for the log; the caller sees
    // only the result of the system open.
    std::string failure = take_message(err);
    std::fprintf(stderr, "[files] Spawn failed for program %s: %s \u2014 falling back to system open\n",
                 program->c_str(), failure.c_str());
    return system_open(file.string());
  }
  return ok();
}

Result<std::string> download_and_open(const std::string& url, const std::string& filename, const std::string& mime_type,
                                      const std::optional<std::string>& program) {
  auto fetched = http_download(url, 120);
  // Transport failures and refused statuses both return before the body is looked at, so an error
  // page is not written as the document.
  if (auto* failed = std::get_if<DownloadFailure>(&fetched)) return error(failed->text);
  auto& response = std::get<HttpDownload>(fetched);
  if (auto refused = status_failure(response, url)) return error(*refused);
  const std::string mime = ascii_lower(mime_type);
  const std::string& type = response.content_type;
  // The requested type is compared whole, but the server's by prefix, since a header such as
  // "text/html; charset=utf-8" carries parameters. An empty Content-Type passes this test.
  if (mime != "text/html" && mime != "application/xhtml+xml" &&
      (starts_with(type, "text/html") || starts_with(type, "application/xhtml")))
    return error("server returned HTML (Content-Type: " + type + ") for non-HTML URL " + url +
                 " — likely dead session or wrong URL");
  const std::string& body = response.body;
  std::fprintf(stderr, "[download_and_open] %zu bytes from %s (Content-Type: %s), first bytes: %s\n", body.size(),
               url.c_str(), type.c_str(), shown_bytes(body, 8).c_str());
  // Either the requested type or the URL's last four characters can ask for a PDF. "/a.PDF"
  // counts; "/a.pdf?x=1" counts only when the requested type says so.
  const bool wants_pdf = starts_with(mime, "application/pdf") || ascii_lower(url).ends_with(".pdf");
  // Judged by the leading bytes of the body rather than by its Content-Type, so a PDF sent under a
  // generic type is still accepted.
  if (wants_pdf && !starts_with(body, "%PDF-"))
    return error("server returned non-PDF content for PDF request (first bytes: " + shown_bytes(body, 60) +
                 ") url=" + url + " — likely wrong URL / dead session / hierarchical partId encoding mismatch");
  auto file = write_viewing_file(filename, body);
  if (!file) return error(file.error());
  if (!is_default_application(program))
    std::fprintf(stderr, "[files] spawn program=%s path=%s\n", program->c_str(), file->c_str());
  if (auto opened = open_written_file(*file, program); !opened) return error(opened.error());
  return file->string();
}

Result<std::string> save_to_temp_and_open(const std::string& base64_data, const std::string& filename,
                                          const std::optional<std::string>& program) {
  // Makes sure the directory can be had before decoding, so a directory failure is reported ahead
  // of bad base64. write_viewing_file asks for it again to build the path.
  if (auto dir = create_private_temp_dir("ViewFiles"); !dir) return error(dir.error());
  auto bytes = base64_decode(base64_data);
  if (!bytes) return error(bytes.error());
  auto file = write_viewing_file(filename, *bytes);
  if (!file) return error(file.error());
  if (auto opened = open_written_file(*file, program); !opened) return error(opened.error());
  return file->string();
}

Result<std::string> open_url(const std::string& url) {
  if (auto opened = system_open(url); !opened) return error(opened.error());
  return std::string("opened");
}

}  // namespace norva::desktop
