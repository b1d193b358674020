// Saving a draft of an external account: the draft is appended to the first
// Drafts mailbox the server accepts, and the version it replaces is removed
// only after that, from the server and the cache. A refusal everywhere is
// explained in plain words, a full mailbox above all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/records/send_request.hpp"
#include "core/result.hpp"
#include "imap/adapter/imap_adapter.hpp"
#include "imap/client/response.hpp"

namespace norva::imap {

// The primary name first, then the usual names of other servers that are not
// already in the list (ASCII case ignored), as sent on the wire.
std::vector<std::string> draft_candidates(const std::string& primary);

// The message of the first exhausted quota resource (a limit of 0 never is).
std::optional<std::string> quota_exceeded_message(const std::vector<QuotaData>& quotas);

asio::awaitable<Result<SavedDraft>> save_draft(const ImapAdapter& adapter, records::SendRequest request,
                                               std::optional<std::string> replace_uid);

}  // namespace norva::imap
