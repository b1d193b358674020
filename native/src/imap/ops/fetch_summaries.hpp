// Message summaries from the FETCH answers of a listing, a search or the
// indexing pass, which all ask for the same items.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records/imap_listing.hpp"
#include "imap/client/response.hpp"

namespace norva::imap {

inline constexpr const char* kSummaryItems = "(UID ENVELOPE FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (Content-Type)])";

// One summary per answer with a UID above `lower_bound` and an ENVELOPE, in
// the answers' order. (An open range "n:*" also answers the mailbox's last
// message when its UID is below n; the bound drops it.)
std::vector<records::MessageSummary> summaries_from_fetch(const std::vector<FetchData>& answers,
                                                          const std::string& mailbox, uint32_t lower_bound);

}  // namespace norva::imap
