// Drops the stored IMAP mail whose message no IMAP cache lists any more, and
// the blobs that only that mail named.
#pragma once

#include <cstdint>

#include "core/result.hpp"
#include "offline/imap_cache_scan.hpp"
#include "offline/store.hpp"

namespace norva::offline {

struct ImapReconcileCounts {
  int64_t bodies_deleted = 0;
  int64_t attachments_deleted = 0;
  int64_t blobs_deleted = 0;
};

// Cleans the current user's store in one transaction, then removes the blobs
// that no row of any user's store names. A failure before the commit deletes
// nothing; one in the reference test removes no blob.
Result<ImapReconcileCounts> reconcile_imap_store(OfflineStore& store, const ImapLiveSet& live);

}  // namespace norva::offline
