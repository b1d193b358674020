// Links to a shared file of the server's storage: the viewer, the upload form
// and the public (or password-protected) address.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine::sharing {

struct FileLinkParts {
  std::string_view base_url;    // scheme, host and port, no trailing "/"
  std::string_view user_name;   // the storage owner, inserted unchanged
  std::string_view path;        // inside that storage, no leading "/"
  std::string_view access_pwd;  // the file's access key, inserted unchanged
};

// Each byte outside the unreserved set becomes %XX (upper-case hex).
std::string encode_segment(std::string_view segment);
// Every piece between "/" encoded; the slashes, empty pieces included, stay.
std::string encode_path(std::string_view path);

std::string viewer_url(const FileLinkParts& parts);
std::string upload_url(const FileLinkParts& parts);
std::string public_url(const FileLinkParts& parts);

}  // namespace norva::engine::sharing
