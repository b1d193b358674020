// Bringing the stored IMAP mail in line with the IMAP caches after sign-in.
#include <cinttypes>
#include <cstdio>

#include "offline/commands.hpp"
#include "offline/imap_cache_scan.hpp"
#include "offline/imap_reconcile.hpp"

namespace norva::offline {

Result<json::OrderedValue> offline_bodies_reconcile_imap(OfflineStore& store,
                                                         const std::filesystem::path& imap_cache_dir) {
  ImapLiveSet live = scan_imap_caches(imap_cache_dir);
  ImapReconcileCounts counts;
  // Without a single cache nothing tells which mail is gone: keep it all.
  if (live.accounts_scanned > 0) {
    auto cleaned = reconcile_imap_store(store, live);
    if (!cleaned) return error(cleaned.error());
    counts = *cleaned;
    std::fprintf(stderr,
                 "[offline_bodies_reconcile_imap] scanned %" PRId64 " accounts, deleted %" PRId64 " bodies, %" PRId64
                 " attachments, %" PRId64 " blobs\n",
                 live.accounts_scanned, counts.bodies_deleted, counts.attachments_deleted, counts.blobs_deleted);
  }
  json::OrderedValue result;
  result["accounts_scanned"] = live.accounts_scanned;
  result["bodies_deleted"] = counts.bodies_deleted;
  result["attachments_deleted"] = counts.attachments_deleted;
  result["blobs_deleted"] = counts.blobs_deleted;
  return result;
}

}  // namespace norva::offline
