// ASCII letter case, as IMAP compares atoms and as mailbox names are matched
// where the server's own case rules are not known.
#pragma once

#include "core/ascii_case.hpp"

namespace norva::imap {

using norva::ascii_iequals;
using norva::ascii_lower;
using norva::ascii_lower_char;

}  // namespace norva::imap
