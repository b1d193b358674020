/*
 * Gets FTS5's interface by binding the address of a local pointer, which the SQL function fts5()
 * fills in; null if that cannot be prepared.
 */
#include "offline/fts5_api.hpp"

namespace norva::offline {

fts5_api* fts5_api_of(Database& db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  return api;
}

}  // namespace norva::offline
