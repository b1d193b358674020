// Where a body's full-text rows are. They are found by key through an index
// on the full-text table's own content table, whatever row ids they carry,
// and new rows are numbered from their storing time, so that the row order of
// the index is the newest-first order of search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "offline/bodies.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

// The key index and the order flag; run at every open, after the schema.
// Failures only cost speed, so they are not errors of the open.
void apply_body_fts_helpers(Database& db);

// Row id for a full-text row stored at `fetched_at`: the time in the high
// bits, a running number within the millisecond below. Nothing when the time
// cannot be encoded; the file's rows are then no longer in storing order.
Result<std::optional<int64_t>> stored_order_rowid(Database& db, int64_t fetched_at);

// Whether every full-text row of a present body carries the row id its
// storing time gives.
bool fts_rows_in_stored_order(Database& db);

// For an index found empty: whatever was out of order is gone.
Status restart_stored_order(Database& db);

Status delete_fts_rows(Database& db, const BodyKey& key);
Status delete_folder_fts_rows(Database& db, const std::string& account_id, const std::string& folder);

}  // namespace norva::offline
