// Reading the parts of a FETCH answer that the mail operations share.
#pragma once

#include <string>
#include <vector>

#include "core/records/mail_address.hpp"
#include "imap/client/response.hpp"

namespace norva::imap {

// An address list of an ENVELOPE as mail addresses. Display names are
// decoded and cleaned of the characters that would break an address line; a
// name that is itself an e-mail address is dropped. The group markers of
// RFC 3501 are not addresses and are passed over.
std::vector<records::MailAddress> envelope_addresses(const AddressList& list);

// Flags by the names the front end uses ("Seen", "Answered", ...); keywords
// as they are. In the server's order.
std::vector<std::string> fetch_flag_names(const std::vector<std::string>& flags);

}  // namespace norva::imap
