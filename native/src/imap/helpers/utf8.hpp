// The few UTF-8 facts the helpers need, from the shared text layer.
#pragma once

#include "core/json/utf8.hpp"

namespace norva::imap {

using json::append_utf8;
using json::decode_utf8;
using json::is_valid_utf8;
using json::utf8_lossy;

}  // namespace norva::imap
