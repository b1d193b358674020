// What the full-text index holds of a body: its plain text and the file
// names of its attachments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace norva::offline {

// The plain text when it holds more than white space, else the HTML with its
// tags, scripts and styles removed and a few entities decoded.
std::string html_to_fts_text(const std::optional<std::string>& html, const std::optional<std::string>& text);

// File names ("filename", else "name") of the "attachments" array of a
// headers JSON text, joined by single spaces.
std::string attachment_names_from_headers(const std::optional<std::string>& headers_json);

// Parses a stored JSON text; nothing when it is not JSON or nests deeper than
// 128 levels (a stored text must never exhaust the stack of a reader).
std::optional<json::Value> parse_stored_json(std::string_view text);

// The quoted word that marks a row for a message the server no longer has.
bool has_tombstone_marker(std::string_view headers_json);

}  // namespace norva::offline
