// Files of our own in shared directories (the system temporary directory):
// never through a link planted there, never another user's file.
#pragma once

#include <filesystem>
#include <string>

namespace norva {

// The system temporary directory: $TMPDIR, else /tmp.
std::filesystem::path system_temp_dir();

// The user's private runtime directory ($XDG_RUNTIME_DIR when it is an
// absolute path), where our fixed names go when the shared ones are taken;
// empty when there is none.
std::filesystem::path user_runtime_dir();

struct OwnFile {
  enum class Outcome {
    Opened,
    // The name is a link, not a regular file, or another user's file; nothing
    // was changed.
    Taken,
    Failed,  // `failure` holds the system's text
  } outcome = Outcome::Failed;
  int fd = -1;
  std::string failure;
};

// Opens `path` for writing, creating it with mode 0600; appends, or empties
// the file first when `truncate` is set.
OwnFile open_own_file(const std::filesystem::path& path, bool truncate);

// The local time of day as "hh:mm:ss.mmm", the stamp of every log line.
std::string time_of_day_text(int hour, int minute, int second, int millis);
std::string local_time_of_day_text();

}  // namespace norva
