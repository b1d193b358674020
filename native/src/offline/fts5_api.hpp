// FTS5's extension interface of one connection.
#pragma once

#include <sqlite3.h>

#include "offline/sqlite.hpp"

namespace norva::offline {

// Null when the library was built without FTS5.
fts5_api* fts5_api_of(Database& db);

// The white space of FTS5's query syntax and of its snippets' sentences.
inline bool is_fts5_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace norva::offline
