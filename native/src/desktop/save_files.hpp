// Saving bytes and downloads where the user picks, through the save dialog,
// and fetching a URL's bytes for the front end.
#pragma once

#include <string>

#include "core/result.hpp"

namespace norva::desktop {

// The saved file's path; the empty text when the user cancelled (nothing is
// decoded or written then).
Result<std::string> save_bytes_to_disk(const std::string& base64_data, const std::string& suggested_filename);

// Asks where to save, then fetches `url` and writes its body there. A status
// outside 200 to 299 is an error and nothing is written (an expired session
// answers with its login page).
Result<std::string> download_to_disk(const std::string& url, const std::string& suggested_filename);

// The body of `url` in standard base64; a status outside 200 to 299 is an
// error.
Result<std::string> download_file_base64(const std::string& url);

}  // namespace norva::desktop
