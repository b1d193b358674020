// One hit of the server's full-text search, a loosely shaped JSON object whose
// keys come in more than one spelling, as a `SearchResult` record.
#pragma once

#include <string>
#include <string_view>

namespace norva::engine {

std::string process_result_message(std::string_view hit_json);
std::string parse_search_attachments(std::string_view hit_json);

}  // namespace norva::engine
