/*
 * Assembles links by joining the parts of a FileLinkParts in a fixed order. The viewer and upload
 * links share one gateway layout and differ only in the action word, while the public link has its
 * own layout and shows the access key only for private files. All of them pass the path through
 * the percent-encoder, piece by piece, so its slashes survive.
 */
#include "groupware/sharing/file_links.hpp"

namespace norva::engine::sharing {

namespace {

constexpr std::string_view kGateway = "/sys/norvagw.wovk/";
// Together with ASCII letters and digits these are the characters that JavaScript's
// encodeURIComponent leaves alone.
constexpr std::string_view kUnreservedMarks = "-_.!~*'()";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kUnreservedMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

// For the action "view", user "ann", path "docs/a b.txt" and key "K", the part after the base is
// /sys/norvagw.wovk/view/~ann/docs/a%20b.txt/pwd/K/.
std::string gateway_url(std::string_view action, const FileLinkParts& parts) {
  std::string url(parts.base_url);
  url.append(kGateway).append(action).append("/~").append(parts.user_name).append("/");
  url.append(encode_path(parts.path)).append("/pwd/").append(parts.access_pwd).append("/");
  return url;
}

}  // namespace

std::string encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (const char ch : segment) {
    // Plain char may be signed, and a negative value would index outside kHex. Byte 0xC3 gives
    // digits 12 and 3, so %C3.
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string encode_path(std::string_view path) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    // For the last piece slash is npos; the length is then larger than what remains and substr
    // cuts it to the end. A trailing "/" leaves start at the size, which substr accepts as an
    // empty piece.
    out.append(encode_segment(path.substr(start, slash - start)));
    if (slash == std::string_view::npos) return out;
    out.push_back('/');
    start = slash + 1;
  }
}

std::string viewer_url(const FileLinkParts& parts) { return gateway_url("view", parts); }

std::string upload_url(const FileLinkParts& parts) { return gateway_url("upload", parts); }

std::string public_url(const FileLinkParts& parts) {
  constexpr std::string_view kPrivate = "private/";
  std::string url(parts.base_url);
  url.append("/~").append(parts.user_name).append("/");
  // A path outside "private/" is linked directly, without the access key.
  if (!parts.path.starts_with(kPrivate)) return url.append(encode_path(parts.path));
  const std::string_view rest = parts.path.substr(kPrivate.size());
  url.append("protected/");
  const size_t last_slash = rest.rfind('/');
  // The key goes between folder and file name: "private/docs/a.txt" ends in
  // protected/docs/pwd/K/a.txt, and "private/a.txt" in protected/pwd/K/a.txt.
  if (last_slash != std::string_view::npos) url.append(encode_path(rest.substr(0, last_slash))).append("/");
  const std::string_view file_name = last_slash == std::string_view::npos ? rest : rest.substr(last_slash + 1);
  return url.append("pwd/").append(parts.access_pwd).append("/").append(encode_segment(file_name));
}

}  // namespace norva::engine::sharing
