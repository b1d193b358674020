// Row ids of full-text rows derived from the keys of the rows they index.
// The key columns of the full-text tables are unindexed, so a lookup by them
// reads the whole index; a row id derived from the key is one lookup.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace norva::offline {

// The first 63 bits of the SHA-256 of the length-prefixed key parts.
int64_t fts_rowid(std::initializer_list<std::string_view> key_parts);

}  // namespace norva::offline
