# Writes the engine's case tables: every code point with a simple lower-case
# or upper-case mapping in UnicodeData.txt, as sorted {from, to} pairs, and
# the unconditional upper-case expansions of SpecialCasing.txt ("ß" to "SS"),
# in file order.
#   cmake -DUNICODE_DIR=<dir of UnicodeData.txt> -DOUTPUT=<header> -P case_tables.cmake
set(field "[^;]*;")
set(eleven "${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}${field}")

# Pairs of the mapping in field `column` (12 upper, 13 lower), at least 1000.
function(simple_mappings column out)
  set(skip "${eleven}")
  if(column EQUAL 13)
    set(skip "${eleven}${field}")
  endif()
  file(STRINGS "${UNICODE_DIR}/UnicodeData.txt" lines REGEX "^[0-9A-F]+;${skip}[0-9A-F]+;")
  list(LENGTH lines count)
  if(count LESS 1000)
    message(FATAL_ERROR "UnicodeData.txt: expected the simple case mappings of field ${column}, found ${count}")
  endif()
  set(body "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9A-F]+);${skip}([0-9A-F]+);" _ "${line}")
    string(APPEND body "    {0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
  endforeach()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

simple_mappings(13 lower)
simple_mappings(12 upper)

# Unconditional lines only: code; lower; title; upper; # comment
file(STRINGS "${UNICODE_DIR}/SpecialCasing.txt" lines REGEX "^[0-9A-F]+; [^;]*; [^;]*; [0-9A-F ]+; #")
list(LENGTH lines count)
if(count LESS 50)
  message(FATAL_ERROR "SpecialCasing.txt: expected the unconditional mappings, found ${count}")
endif()
set(special "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+); [^;]*; [^;]*; ([0-9A-F ]+);" _ "${line}")
  string(REPLACE " " ", 0x" to "${CMAKE_MATCH_2}")
  string(APPEND special "    {0x${CMAKE_MATCH_1}, {0x${to}}},\n")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated from UnicodeData.txt and SpecialCasing.txt at build time; do not edit.
#pragma once
#include <cstdint>
namespace norva::engine::unicode_data {
struct CaseMapping { uint32_t from; uint32_t to; };
struct CaseExpansion { uint32_t from; uint32_t to[3]; };
inline constexpr CaseMapping kLowerMappings[] = {
${lower}};
inline constexpr CaseMapping kUpperMappings[] = {
${upper}};
inline constexpr CaseExpansion kUpperExpansions[] = {
${special}};
}  // namespace norva::engine::unicode_data
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
