// The header fields of a search hit, read from the body's stored headers
// JSON as the text is scanned: only the few fields a hit shows are kept, so
// no whole document is built for each of hundreds of hits.
#pragma once

#include <optional>
#include <string>

#include "core/json/value.hpp"

namespace norva::offline {

// Adds subject, fromH, toH, ccH, dateH, attachmentsJson and headersJson (the
// text itself when it is not the expected shape) to `hit`, in that order.
void add_hit_header_fields(json::OrderedValue& hit, const std::optional<std::string>& headers_json);

}  // namespace norva::offline
