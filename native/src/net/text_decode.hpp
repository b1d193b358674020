// Response bodies as text: decoded by the charset their Content-Type names,
// else as UTF-8; bytes that do not decode become U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norva::net {

std::string decode_body_text(std::string_view bytes, const std::optional<std::string>& content_type);

}  // namespace norva::net
