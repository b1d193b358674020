// Opening files and URLs with desktop programs: a file is written to the
// viewing directory ("ViewFiles" in the product's temporary directory) and
// handed to the chosen program or the desktop's default application.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace norva::desktop {

// Hands a file path or URL to the first desktop launcher that starts
// (xdg-open, gio open, gnome-open, kde-open) and waits for it;
// "open failed: ..." otherwise.
Status system_open(const std::string& target);

// The caller's file name made safe for the viewing directory: path and
// reserved characters and control characters as "-", "attachment.bin" for a
// name of only white space.
std::string viewing_file_name(const std::string& filename);

// Opens a written file with `program` (absent or "system": the default
// application); a program that cannot be started falls back to the default.
Status open_written_file(const std::filesystem::path& file, const std::optional<std::string>& program);

// Fetches `url` and opens it; refuses an error status, HTML where HTML was not
// asked for and anything but a PDF where a PDF was, before writing anything.
Result<std::string> download_and_open(const std::string& url, const std::string& filename, const std::string& mime_type,
                                      const std::optional<std::string>& program);
Result<std::string> save_to_temp_and_open(const std::string& base64_data, const std::string& filename,
                                          const std::optional<std::string>& program);
Result<std::string> open_url(const std::string& url);

}  // namespace norva::desktop
