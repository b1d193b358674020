// A server message fetched raw and turned into the reader's object: the
// chosen bodies, the listed attachments, the root headers, the ids and
// whether the message is signed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace norva::net {

inline constexpr std::chrono::milliseconds kRawFetchLimit = std::chrono::seconds(30);

// Nothing when the bytes make no message.
std::optional<json::OrderedValue> parse_rfc822(std::string_view bytes);

// Not guarded by the simulated-offline switch.
Result<json::OrderedValue> ovk_fetch_and_parse_rfc822(const std::string& url, const std::optional<std::string>& cookie,
                                                      std::chrono::milliseconds limit = kRawFetchLimit);

}  // namespace norva::net
