// A thin layer over SQLite: one connection, prepared statements with bound
// parameters, and the database's own error texts as failures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace norva::offline {

class Statement;

class Database {
 public:
  // Read-write, created when missing, URI names allowed, no SQLite mutex (the
  // program serialises each connection), busy timeout 5000 ms.
  static Result<Database> open(const std::string& path);
  // Read-only, for files that another part of the program writes; the path
  // is a plain file name, never a URI.
  static Result<Database> open_read_only(const std::string& path);

  Database() = default;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  ~Database();

  // Runs one or more statements without parameters.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // The same statement compiled once per connection and kept for its life;
  // the handle resets it when it goes. A statement that is still in use is
  // prepared afresh instead.
  Result<Statement> prepare_cached(std::string_view sql);
  int64_t changes() const;
  int64_t last_insert_rowid() const;
  std::string error_text() const;
  // The main database's file as SQLite opened it; empty for a temporary one.
  std::string file_name() const;
  // The connection itself, for the few calls this layer does not wrap.
  sqlite3* handle() const { return db_; }
  // Whatever a module keeps beside the connection for its life, under the
  // module's own name; released before the connection closes.
  std::shared_ptr<void>& kept(const std::string& name) { return kept_[name]; }

 private:
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };

  explicit Database(sqlite3* db) : db_(db) {}
  static Result<Database> open_with_flags(const std::string& path, int flags);
  void close();
  sqlite3* db_ = nullptr;
  // Nodes stay put when the map grows or moves, so a handle may point at its entry's flag.
  std::unordered_map<std::string, CachedStatement> cache_;
  std::map<std::string, std::shared_ptr<void>> kept_;
};

// Step results: a row is ready, or the statement is done.
enum class Step { Row, Done };

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind_blob(int index, const std::optional<std::string>& bytes);

  Result<Step> step();
  // Runs to the end, for statements that answer no rows.
  Status run();
  void reset();

  bool is_null(int column) const;
  bool is_integer(int column) const;
  bool is_text(int column) const;
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  // The same bytes in place, valid until the next step or reset.
  std::string_view text_view(int column) const;
  std::optional<std::string> opt_text(int column) const;
  std::optional<std::string> opt_blob(int column) const;
  std::optional<int64_t> opt_int64(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool* lease = nullptr) : db_(db), stmt_(stmt), lease_(lease) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  // Set for a cached statement: it is handed back rather than finalised.
  bool* lease_;
};

// Runs `body` inside BEGIN/COMMIT; a failure rolls back and passes through.
template <class T, class F>
Result<T> in_transaction(Database& db, F&& body) {
  if (auto begun = db.exec("BEGIN"); !begun) return error(begun.error());
  Result<T> result = body();
  if (!result) {
    (void)db.exec("ROLLBACK");
    return result;
  }
  if (auto committed = db.exec("COMMIT"); !committed) {
    (void)db.exec("ROLLBACK");
    return error(committed.error());
  }
  return result;
}

}  // namespace norva::offline
