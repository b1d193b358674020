// Whole-file reads and writes with the system's error number kept, for the
// commands whose error texts are the operating system's own.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace norva {

struct FileRead {
  int err = 0;  // errno of the failure, 0 on success
  std::string bytes;
};

FileRead read_whole_file(const std::filesystem::path& path);

// Creates or truncates `path` (with `mode` when created; never through a
// symbolic link when `nofollow`) and writes `bytes`; the error is
// os_error_text of the failure.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666,
                        bool nofollow = false);

}  // namespace norva
