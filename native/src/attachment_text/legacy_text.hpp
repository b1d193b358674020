// Decoding of legacy text as browsers do it: a byte-order mark picks UTF-8,
// UTF-16LE or UTF-16BE, anything else is windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace norva::attachment_text {

// UTF-8 of `bytes`; the mark is dropped and malformed input becomes U+FFFD
// (one per maximal invalid subsequence, unpaired surrogates included).
std::string decode_legacy(std::string_view bytes);

}  // namespace norva::attachment_text
