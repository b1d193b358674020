/*
 * Asks for a destination, obtains the bytes by decoding or downloading, and writes them there; one
 * function instead returns a download as base64 without touching the disk. The dialog comes first,
 * so a cancelled save costs no work and gives an empty path rather than an error.
 */
#include "desktop/save_files.hpp"

#include "core/base64.hpp"
#include "core/file_io.hpp"
#include "desktop/file_chooser.hpp"
#include "desktop/http_download.hpp"

namespace norva::desktop {

Result<std::string> save_bytes_to_disk(const std::string& base64_data, const std::string& suggested_filename) {
  auto path = choose_save_path(suggested_filename, save_start_dir());
  if (!path) return std::string();
  auto bytes = base64_decode(base64_data);
  // The file is opened only after decoding succeeds, so bad input leaves an existing file at the
  // chosen path as it was.
  if (!bytes) return error("base64 decode failed: " + bytes.error());
  if (auto written = write_whole_file(*path, *bytes); !written) return error("write failed: " + written.error());
  return *path;
}

Result<std::string> download_to_disk(const std::string& url, const std::string& suggested_filename) {
  auto path = choose_save_path(suggested_filename, save_start_dir());
  if (!path) return std::string();
  // Allows 300 seconds in all, against 120 for the base64 fetch below. The time spent in the
  // dialog is not counted.
  auto fetched = http_download(url, 300);
  if (auto* failed = std::get_if<DownloadFailure>(&fetched))
    return error((failed->after_head ? "read failed: " : "download failed: ") + failed->text);
  auto& response = std::get<HttpDownload>(fetched);
  if (auto refused = status_failure(response, url)) return error(*refused);
  if (auto written = write_whole_file(*path, response.body); !written) return error("write failed: " + written.error());
  return *path;
}

Result<std::string> download_file_base64(const std::string& url) {
  auto fetched = http_download(url, 120);
  if (auto* failed = std::get_if<DownloadFailure>(&fetched)) return error(failed->text);
  auto& response = std::get<HttpDownload>(fetched);
  if (auto refused = status_failure(response, url)) return error(*refused);
  return base64_encode(response.body);
}

}  // namespace norva::desktop
