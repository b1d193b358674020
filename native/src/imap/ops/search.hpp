// Searching an account's mail: in its cache whenever that can be opened,
// on the server with UID SEARCH for the field "raw" or without a cache.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/imap_listing.hpp"
#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"

namespace norva::imap {

struct SearchQuery {
  std::string text;
  std::vector<std::string> mailboxes;  // the first is searched; none means "INBOX"
  std::optional<std::string> field;    // compared in lower case
};

asio::awaitable<Result<std::vector<records::MessageSummary>>> search_messages(const ImapAdapter& adapter,
                                                                              SearchQuery query);

}  // namespace norva::imap
