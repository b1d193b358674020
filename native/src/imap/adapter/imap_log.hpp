// The IMAP bridge's debug log: "norva-all-imap.log" in the temporary
// directory, one "[hh:mm:ss.mmm] message" line per call, appended.
//
// The file is shared with every user of the machine's temporary directory,
// so it is opened without following a symbolic link, created 0600, and used
// only when it is the user's own regular file; otherwise the line goes to the
// same name in the user's runtime directory. Failures are ignored.
#pragma once

#include <filesystem>
#include <string_view>

namespace norva::imap {

void imap_log(std::string_view message);

// The same, into `dir`, falling back to `fallback_dir` (empty: none).
void imap_log_in(const std::filesystem::path& dir, const std::filesystem::path& fallback_dir, std::string_view message);

}  // namespace norva::imap
