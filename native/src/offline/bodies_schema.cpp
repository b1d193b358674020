/*
 * Brings a bodies database up to the current layout in three steps: the main batch, then single
 * follow-up statements, then the full-text helpers. Their order matters, since each step builds on
 * tables or columns made by the one before, and each can run again on a file that already has
 * everything.
 */
#include "offline/bodies_schema.hpp"

#include "offline/body_fts_rows.hpp"

namespace norva::offline {

namespace {

constexpr const char* kSchemaBatch = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA temp_store = MEMORY;
-- Search reads its hits by seeking rows all over the file; mapped pages
-- spare a read call for each page it touches.
PRAGMA mmap_size = 1073741824;

CREATE TABLE IF NOT EXISTS bodies (
  account_id TEXT NOT NULL,
  folder TEXT NOT NULL,
  uid TEXT NOT NULL,
  html_gz BLOB,
  text_gz BLOB,
  html_bytes INTEGER DEFAULT 0,
  text_bytes INTEGER DEFAULT 0,
  cid_json TEXT,
  fetched_at INTEGER NOT NULL,
  last_read_at INTEGER,
  headers_json TEXT,
  PRIMARY KEY (account_id, folder, uid)
);
CREATE INDEX IF NOT EXISTS bodies_lru ON bodies(last_read_at)
  WHERE html_gz IS NOT NULL OR text_gz IS NOT NULL;

CREATE VIRTUAL TABLE IF NOT EXISTS bodies_fts USING fts5(
  account_id UNINDEXED,
  folder UNINDEXED,
  uid UNINDEXED,
  body_text,
  attachment_names,
  tokenize = 'unicode61 remove_diacritics 2'
);

CREATE TABLE IF NOT EXISTS mail_attachments (
  account_id TEXT NOT NULL,
  folder TEXT NOT NULL,
  uid TEXT NOT NULL,
  part_id TEXT NOT NULL,
  filename TEXT,
  mime TEXT,
  size INTEGER,
  blob_sha256 TEXT NOT NULL,
  fetched_at INTEGER NOT NULL,
  last_read_at INTEGER,
  PRIMARY KEY (account_id, folder, uid, part_id)
);
CREATE INDEX IF NOT EXISTS mail_attachments_lru ON mail_attachments(last_read_at);
CREATE INDEX IF NOT EXISTS mail_attachments_blob ON mail_attachments(blob_sha256);

CREATE VIRTUAL TABLE IF NOT EXISTS attachment_text_fts USING fts5(
  account_id UNINDEXED,
  folder UNINDEXED,
  uid UNINDEXED,
  part_id UNINDEXED,
  filename UNINDEXED,
  text,
  tokenize = 'unicode61 remove_diacritics 2'
);

CREATE TABLE IF NOT EXISTS file_blobs (
  path TEXT PRIMARY KEY,
  blob_sha256 TEXT NOT NULL,
  size INTEGER,
  mtime INTEGER,
  fetched_at INTEGER NOT NULL,
  last_read_at INTEGER
);
CREATE INDEX IF NOT EXISTS file_blobs_lru ON file_blobs(last_read_at);

CREATE TABLE IF NOT EXISTS module_items (
  module TEXT NOT NULL,
  account_id TEXT NOT NULL,
  item_id TEXT NOT NULL,
  raw TEXT NOT NULL,
  parsed_json TEXT,
  server_mtime INTEGER,
  local_mtime INTEGER,
  dirty INTEGER DEFAULT 0,
  PRIMARY KEY (module, account_id, item_id)
);
CREATE INDEX IF NOT EXISTS module_items_dirty ON module_items(dirty) WHERE dirty = 1;

CREATE TABLE IF NOT EXISTS folder_backfill (
  account_id TEXT NOT NULL,
  folder TEXT NOT NULL,
  sync_id TEXT NOT NULL,
  updated INTEGER NOT NULL,
  PRIMARY KEY (account_id, folder)
);
)sql";

// Each runs on its own; the additions fail once the column exists.
constexpr const char* kFollowUps[] = {
    "ALTER TABLE mail_attachments ADD COLUMN text_status TEXT",
    "ALTER TABLE mail_attachments ADD COLUMN text_extractor TEXT",
    "ALTER TABLE mail_attachments ADD COLUMN text_extracted_at INTEGER",
    "CREATE INDEX IF NOT EXISTS mail_attachments_text_status ON mail_attachments(text_status)",
};

}  // namespace

Status apply_bodies_schema(Database& db) {
  if (auto batch = db.exec(kSchemaBatch); !batch) return batch;
  // One by one, so that an ALTER failing on an existing column does not stop the rest. The index
  // on text_status comes last because it needs that column, which new files also get from here.
  for (const char* statement : kFollowUps) (void)db.exec(statement);
  // Needs bodies and the content table that FTS5 creates along with bodies_fts, so it cannot run
  // before the batch.
  apply_body_fts_helpers(db);
  return ok();
}

}  // namespace norva::offline
