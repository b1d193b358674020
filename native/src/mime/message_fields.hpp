// The address and date headers of a message as GMime reads them.
#pragma once

#include <gmime/gmime.h>

#include <optional>
#include <vector>

#include "core/records/inner_email_display.hpp"
#include "core/records/mail_address.hpp"

namespace norva::mime {

// Every mailbox of the list in order, the members of a group in its place;
// a mailbox without an address is passed over.
std::vector<records::MailAddress> mail_addresses(InternetAddressList* list);

// The Date header in its own offset; none when missing or unreadable.
std::optional<records::MessageDate> message_date(GMimeMessage* message);

}  // namespace norva::mime
