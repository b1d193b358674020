#include "offline/fts_rowid.hpp"

#include <string>

#include "core/sha256.hpp"

namespace norva::offline {

int64_t fts_rowid(std::initializer_list<std::string_view> key_parts) {
  // Length-prefixed so that no two keys share a digest input.
  std::string input;
  for (std::string_view part : key_parts) {
    input += std::to_string(part.size());
    input += ':';
    input += part;
  }
  const std::string hex = sha256_hex(input);
  return static_cast<int64_t>(std::stoull(hex.substr(0, 16), nullptr, 16) >> 1);
}

}  // namespace norva::offline
