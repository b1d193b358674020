# Writes the engine's lower-case table: every code point with a simple
# lower-case mapping in UnicodeData.txt, as sorted {from, to} pairs.
#   cmake -DUNICODE_DATA=<UnicodeData.txt> -DOUTPUT=<header> -P lower_case_table.cmake
set(field "[^;]*;")
set(twelve "${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}")
file(STRINGS "${UNICODE_DATA}" lines REGEX "^[0-9A-F]+;${twelve}[0-9A-F]+;[^;]*$")
list(LENGTH lines count)
if(count LESS 1000)
  message(FATAL_ERROR "${UNICODE_DATA}: expected the simple lower-case mappings, found ${count}")
endif()
set(body "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+);${twelve}([0-9A-F]+);" _ "${line}")
  string(APPEND body "    {0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from UnicodeData.txt at build time; do not edit.
#pragma once
#include <cstdint>
namespace norva::engine::unicode_data {
struct LowerMapping { uint32_t from; uint32_t to; };
inline constexpr LowerMapping kLowerMappings[] = {
${body}};
}  // namespace norva::engine::unicode_data
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
