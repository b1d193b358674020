// Copies a database's write-ahead log back into its file on a thread of its
// own, so that a commit never waits for that copy. SQLite would otherwise do
// it inside the commit that crosses the log's threshold, making that one
// write tens of milliseconds long.
#pragma once

#include "offline/sqlite.hpp"

namespace norva::offline {

// Takes over the checkpoints of `db` (a file in WAL mode) for the life of the
// connection. A database without a file, or one whose second connection
// cannot be opened, keeps SQLite's own checkpoints.
void checkpoint_in_background(Database& db);

}  // namespace norva::offline
