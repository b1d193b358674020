/*
 * Wraps the SQLite C API so that failures come back as Result values carrying SQLite's own text. A
 * Database owns the connection together with a cache of compiled statements; a Statement either
 * owns its sqlite3_stmt or borrows one from that cache through a lease flag. The usual path is
 * prepare, bind, step, read columns, and the destructor then finalises the statement or hands it
 * back. Statements point into their connection, so they must be gone before the Database closes.
 */
#include "offline/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace norva::offline {

Result<Database> Database::open(const std::string& path) {
  return open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Result<Database> Database::open_read_only(const std::string& path) {
  return open_with_flags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

Result<Database> Database::open_with_flags(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, and the message is read from
    // it before it is closed. Only when none could be allocated does the text come from the bare
    // result code.
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return error(text);
  }
  sqlite3_busy_timeout(db, 5000);
  return Database(db);
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)), kept_(std::move(other.kept_)) {
  // A moved-from map may still hold entries. Clearing it keeps the old object's destructor from
  // finalising statements that now belong to this one.
  other.cache_.clear();
  other.kept_.clear();
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
    kept_ = std::move(other.kept_);
    other.kept_.clear();
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  // Cached statements are finalised first, because sqlite3_close refuses to close a connection
  // that still has some. On an empty or moved-from object all of this does nothing.
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  cache_.clear();
  kept_.clear();
  sqlite3_close(db_);
  db_ = nullptr;
}

Status Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string failure = message ? message : error_text();
    sqlite3_free(message);
    return error(failure);
  }
  return ok();
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so no terminator is needed. Only the first statement in the text is
  // compiled; use exec for several.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return error(error_text());
  }
  return Statement(db_, stmt);
}

Result<Statement> Database::prepare_cached(std::string_view sql) {
  auto [entry, added] = cache_.try_emplace(std::string(sql));
  CachedStatement& cached = entry->second;
  // A second user of the same text, such as a nested query, gets its own statement, since sharing
  // one would reset the outer loop's cursor.
  if (cached.in_use) return prepare(sql);
  if (added) {
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &cached.stmt,
                           nullptr) != SQLITE_OK) {
      // The empty entry must go, or the next call would find it, skip compiling and hand out a
      // null statement.
      cache_.erase(entry);
      return error(error_text());
    }
  }
  cached.in_use = true;
  return Statement(db_, cached.stmt, &cached.in_use);
}

int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::string Database::error_text() const { return sqlite3_errmsg(db_); }

std::string Database::file_name() const {
  const char* name = sqlite3_db_filename(db_, "main");
  return name ? name : "";
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), lease_(std::exchange(other.lease_, nullptr)) {}

Statement::~Statement() {
  if (!lease_) {
    sqlite3_finalize(stmt_);
    return;
  }
  // Resetting before the lease is released ends any open read and drops the old bindings, so the
  // next borrower starts with every parameter NULL.
  reset();
  *lease_ = false;
}

// Binding errors (a bad index, out of memory) resurface as the step's error.
Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go before the step.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  if (text) return bind(index, std::string_view(*text));
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Statement& Statement::bind_blob(int index, const std::optional<std::string>& bytes) {
  if (bytes) {
    sqlite3_bind_blob64(stmt_, index, bytes->data(), bytes->size(), SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stmt_, index);
  }
  return *this;
}

Result<Step> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  return error(sqlite3_errmsg(db_));
}

Status Statement::run() {
  for (;;) {
    auto s = step();
    if (!s) return error(s.error());
    if (*s == Step::Done) return ok();
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
bool Statement::is_integer(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER; }
bool Statement::is_text(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::text(int column) const { return std::string(text_view(column)); }

std::string_view Statement::text_view(int column) const {
  // The text is fetched before its length, because the fetch may convert the value to UTF-8 and so
  // change the byte count.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string_view(p, static_cast<size_t>(n)) : std::string_view();
}

std::optional<std::string> Statement::opt_text(int column) const {
  // NULL is checked before reading, which keeps it apart from empty text.
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<std::string> Statement::opt_blob(int column) const {
  if (is_null(column)) return std::nullopt;
  auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  int n = sqlite3_column_bytes(stmt_, column);
  // SQLite returns a null pointer for a zero-length blob, so a null here means empty bytes; NULL
  // was ruled out above.
  return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

std::optional<int64_t> Statement::opt_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

}  // namespace norva::offline
