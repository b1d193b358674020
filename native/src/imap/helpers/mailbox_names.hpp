// What a mailbox name tells: its role, and its display form.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace norva::imap {

// "inbox", "sent", "drafts", "trash", "junk", "archive" or "folder", by
// plain substring tests on the lower-cased name (so "Cabinet" is "trash").
std::string mailbox_type_for_name(std::string_view name);

// Modified UTF-7 (IMAP's mailbox-name encoding) to text for display; a run
// that does not decode is kept as written.
std::string decode_mailbox_label(std::string_view name);

// The same for comparing names: a run that does not decode is dropped.
std::string decode_mailbox_name(std::string_view name);

// A mailbox name given as an argument, checked before anything is sent: a
// line feed or carriage return would end the command line, so it is
// "validate: invalid character in input: '…'" (the line feed first).
Status check_mailbox_argument(std::string_view name);

// Text to modified UTF-7 ("Entwürfe" is "Entw&APw-rfe"), as servers expect
// mailbox names; bytes that are not UTF-8 are written as U+FFFD.
std::string encode_mailbox_name(std::string_view text);

}  // namespace norva::imap
