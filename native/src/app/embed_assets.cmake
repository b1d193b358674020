# Build step: compresses every file of the front end's build output with
# Brotli and writes an asset table (assembly with .incbin plus a C++ table).
# Inputs: DIST (front-end directory), FALLBACK (used when DIST is missing),
# OUT (output directory), BROTLI (the brotli program).
if(NOT IS_DIRECTORY "${DIST}")
  set(DIST "${FALLBACK}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
file(MAKE_DIRECTORY "${OUT}/br")

set(asm ".section .rodata\n")
set(decls "")
set(entries "")
set(hashes "")
set(index 0)
foreach(rel IN LISTS files)
  set(src "${DIST}/${rel}")
  set(br "${OUT}/br/${index}.br")
  execute_process(COMMAND "${BROTLI}" -q 9 -f -o "${br}" "${src}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${src}")
  endif()
  file(SIZE "${src}" raw_size)
  # The digest changes the text whenever the bytes change: the assembler's
  # .incbin inputs are not build dependencies, so an unchanged text would keep
  # the old bytes in the object.
  file(SHA256 "${br}" br_digest)
  string(APPEND asm "/* ${br_digest} */\n")
  string(APPEND asm ".balign 16\nnorva_asset_${index}:\n.incbin \"${br}\"\nnorva_asset_${index}_end:\n")
  string(APPEND asm ".global norva_asset_${index}\n.global norva_asset_${index}_end\n")
  string(APPEND decls "extern const unsigned char norva_asset_${index}[];\nextern const unsigned char norva_asset_${index}_end[];\n")
  string(APPEND entries "    {\"/${rel}\", norva_asset_${index}, norva_asset_${index}_end, ${raw_size}},\n")
  if(rel MATCHES "\\.js$")
    execute_process(COMMAND sh -c "openssl dgst -sha256 -binary \"$1\" | openssl base64 -A" sh "${src}"
                    OUTPUT_VARIABLE digest RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "sha256 failed on ${src}")
    endif()
    string(APPEND hashes "    \"'sha256-${digest}'\",\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")

set(cpp "// Generated at build time from the front end's build output.\n#include \"app/embedded_assets.hpp\"\n\nextern \"C\" {\n${decls}}\n\nnamespace norva::app {\n\n")
string(APPEND cpp "std::span<const EmbeddedAsset> embedded_assets() {\n  static const EmbeddedAsset table[] = {\n${entries}  };\n  return table;\n}\n\n")
string(APPEND cpp "std::span<const char* const> script_hashes() {\n  static const char* const table[] = {\n${hashes}    nullptr};\n  return std::span<const char* const>(table, sizeof table / sizeof table[0] - 1);\n}\n\n}  // namespace norva::app\n")

# Rewrite only on change, so that an unchanged front end compiles nothing.
foreach(pair "embedded_assets.S;asm" "embedded_assets.cpp;cpp")
  list(GET pair 0 name)
  list(GET pair 1 var)
  set(target "${OUT}/${name}")
  set(old "")
  if(EXISTS "${target}")
    file(READ "${target}" old)
  endif()
  if(NOT old STREQUAL "${${var}}")
    file(WRITE "${target}" "${${var}}")
  endif()
endforeach()
