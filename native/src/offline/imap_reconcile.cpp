#include "offline/imap_reconcile.hpp"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <vector>

#include "offline/attachments.hpp"
#include "offline/blobs.hpp"

namespace norva::offline {

namespace fs = std::filesystem;

namespace {

// Rows of `table` in an IMAP folder whose message is not live.
std::string gone_from_imap(const char* table) {
  std::string t = table;
  return " WHERE substr(" + t + ".folder, 1, 9) = '__imap__/' AND NOT EXISTS (SELECT 1 FROM _reconcile_live l " +
         "WHERE l.account_id = " + t + ".account_id AND l.folder = " + t + ".folder AND l.uid = " + t + ".uid)";
}

Result<int64_t> fill_live_set(Database& db, const ImapLiveSet& live) {
  if (auto made =
          db.exec("CREATE TEMP TABLE IF NOT EXISTS _reconcile_live (account_id TEXT NOT NULL, folder TEXT NOT NULL, "
                  "uid TEXT NOT NULL, PRIMARY KEY (account_id, folder, uid))");
      !made) {
    return error(made.error());
  }
  if (auto emptied = db.exec("DELETE FROM _reconcile_live"); !emptied) return error(emptied.error());
  int64_t rows = 0;
  for (const auto& [account_id, messages] : live.accounts) {
    std::string prefix = "__imap__/" + account_id + "/";
    for (const LiveMessage& m : messages) {
      auto insert = db.prepare_cached("INSERT INTO _reconcile_live (account_id, folder, uid) VALUES (?1, ?2, ?3)");
      if (!insert) return error(insert.error());
      if (auto ran = insert->bind(1, account_id).bind(2, prefix + m.mailbox).bind(3, m.uid).run(); !ran) {
        return error(ran.error());
      }
      rows += db.changes();
    }
  }
  return rows;
}

// Candidate blobs for removal live in a temporary table of the connection
// that tests them.
Status make_candidate_table(Database& db) {
  if (auto made = db.exec("CREATE TEMP TABLE IF NOT EXISTS _reconcile_blobs (sha TEXT PRIMARY KEY)"); !made) {
    return made;
  }
  return db.exec("DELETE FROM _reconcile_blobs");
}

Status add_candidates(Database& db, const std::vector<std::string>& digests) {
  for (const std::string& digest : digests) {
    auto insert = db.prepare_cached("INSERT OR IGNORE INTO _reconcile_blobs (sha) VALUES (?1)");
    if (!insert) return error(insert.error());
    if (auto ran = insert->bind(1, digest).run(); !ran) return ran;
  }
  return ok();
}

// The candidates that no attachment and no stored file of this store names.
Result<std::vector<std::string>> unnamed_candidates(Database& db) {
  auto st = db.prepare("SELECT c.sha FROM _reconcile_blobs c WHERE NOT EXISTS (SELECT 1 FROM mail_attachments a "
                       "WHERE a.blob_sha256 = c.sha) AND c.sha NOT IN (SELECT blob_sha256 FROM file_blobs)");
  if (!st) return error(st.error());
  // A step that fails ends the list early, which only keeps more blobs.
  return collect_blob_digests(*st);
}

// The deletions of one transaction; the blob candidates are kept in the
// connection's temporary table.
Result<ImapReconcileCounts> delete_gone_rows(Database& db, const ImapLiveSet& live) {
  auto rows = fill_live_set(db, live);
  if (!rows) return error(rows.error());
  std::fprintf(stderr, "[reconcile] temp live set populated: %" PRId64 " rows\n", *rows);

  if (auto made = make_candidate_table(db); !made) return error(made.error());
  if (auto candidates = db.exec("INSERT OR IGNORE INTO _reconcile_blobs (sha) SELECT mail_attachments.blob_sha256 "
                                "FROM mail_attachments" +
                                gone_from_imap("mail_attachments"));
      !candidates) {
    return error(candidates.error());
  }

  ImapReconcileCounts counts;
  struct Deletion {
    const char* table;
    const char* label;
    int64_t* count;
  };
  const Deletion deletions[] = {{"bodies", "bodies deleted", &counts.bodies_deleted},
                                {"bodies_fts", "bodies_fts deleted", nullptr},
                                {"mail_attachments", "mail_attachments deleted", &counts.attachments_deleted},
                                {"attachment_text_fts", "attachment_text_fts deleted", nullptr}};
  for (const Deletion& d : deletions) {
    if (auto deleted = db.exec(std::string("DELETE FROM ") + d.table + gone_from_imap(d.table)); !deleted) {
      return error(deleted.error());
    }
    if (d.count) *d.count = db.changes();
    std::fprintf(stderr, "[reconcile] %s: %" PRId64 "\n", d.label, db.changes());
  }
  return counts;
}

// Drops the candidates that the store of another offline user names. Those
// stores are read with connections of their own; one that cannot be read
// fails the test, since a blob it may name must stay.
Status drop_named_by_other_users(const OfflineStore& store, const std::string& own_file,
                                 std::vector<std::string>& candidates) {
  auto root = store.offline_root();
  if (!root) return error(root.error());
  std::error_code failure;
  fs::directory_iterator it(*root / "users", failure);
  if (failure == std::errc::no_such_file_or_directory) return ok();
  if (failure) return error(failure.message());
  for (fs::directory_iterator end; it != end && !candidates.empty(); it.increment(failure)) {
    fs::path file = it->path() / "bodies.db";
    if (!fs::exists(file, failure)) {
      if (failure) return error(file.string() + ": " + failure.message());
      continue;
    }
    if (!own_file.empty() && fs::equivalent(file, own_file, failure)) continue;
    auto db = Database::open_read_only(file.string());
    if (!db) return error(file.string() + ": " + db.error());
    Status tested = make_candidate_table(*db);
    if (tested) tested = add_candidates(*db, candidates);
    if (!tested) return error(file.string() + ": " + tested.error());
    auto unnamed = unnamed_candidates(*db);
    if (!unnamed) return error(file.string() + ": " + unnamed.error());
    candidates = std::move(*unnamed);
  }
  if (failure) return error(failure.message());
  return ok();
}

}  // namespace

Result<ImapReconcileCounts> reconcile_imap_store(OfflineStore& store, const ImapLiveSet& live) {
  auto connection = store.open_bodies_db();
  if (!connection) return error(connection.error());
  // Held until the last removal: no put can store a row naming a blob between
  // its reference test and its removal.
  std::unique_lock naming(store.blob_names_lock());

  ImapReconcileCounts counts;
  std::vector<std::string> candidates;
  std::string own_file;
  {
    auto db = (*connection)->lock();
    if (!db) return error(db.error());
    auto deleted = in_transaction<ImapReconcileCounts>(**db, [&] { return delete_gone_rows(**db, live); });
    if (!deleted) return deleted;
    counts = *deleted;
    auto unnamed = unnamed_candidates(**db);
    if (!unnamed) return error(unnamed.error());
    candidates = std::move(*unnamed);
    own_file = (**db).file_name();
  }
  if (candidates.empty()) return counts;
  if (auto others = drop_named_by_other_users(store, own_file, candidates); !others) return error(others.error());

  for (const std::string& digest : candidates) {
    auto removed = unlink_blob(store, digest);
    if (removed && *removed) counts.blobs_deleted += 1;
  }
  return counts;
}

}  // namespace norva::offline
