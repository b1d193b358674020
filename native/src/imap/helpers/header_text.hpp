// Header texts: encoding names for outgoing headers, decoding received ones,
// and cutting base64 bodies into lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/records/mail_address.hpp"

namespace norva::imap {

// Plain ASCII without "=" or "?" stays as it is; anything else becomes one
// "=?UTF-8?B?...?=" word, however long. A CR or LF is encoded too: names
// come from received mail and must not start header lines of their own.
std::string encode_header_word(std::string_view text);

// "Name <mail>" (the name encoded as above) or the bare address, joined
// with ", ".
std::string format_mailbox_address(const std::vector<records::MailAddress>& addresses);

// MIME encoded words made readable; a text without "=?", or one that does
// not decode to anything, is returned as it is.
std::string decode_header_text(std::string_view text);

// Lines of at most 76 characters (not bytes) joined by CR LF, none after
// the last.
std::string wrap_text_lines(std::string_view text);

}  // namespace norva::imap
