// The store's texts for the per-user cache files: the whole store (older
// single-file form), the meta file and one file per folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cache/store.hpp"
#include "core/result.hpp"

namespace norva::engine {

// A text that would not fit in the engine's memory fails with a text naming
// the cause; the store is only read.
Result<std::string> export_store(const CacheStore& store);
std::string export_meta(const CacheStore& store);
// Assumes the folder is present.
Result<std::string> export_folder(const CacheStore& store, const std::string& folder);

// Each reading fails on any malformed part, with the reader's error text.
Result<CacheStore> import_store(std::string_view text);
Result<CacheStore> import_meta(std::string_view text);

struct FolderImport {
  uint32_t version = 0;
  std::string folder;
  FolderStore store;
};
Result<FolderImport> import_folder(std::string_view text);

}  // namespace norva::engine
