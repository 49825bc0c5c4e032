/*
 * Wraps an SQLite connection and its statements so that failures become DbError exceptions and
 * destructors release the handles. A Statement is prepared once, then bound, stepped and reset for
 * reuse. It keeps the raw connection pointer to fetch error texts, so the connection must stay
 * open while the statement is in use.
 */
#include "mcp/sqlite_db.h"

#include <string>

namespace kavro::mcp {

void throw_db_error(sqlite3* db, int code) {
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  int extended = db ? sqlite3_extended_errcode(db) : code;
  // The low byte is the primary code: SQLITE_CORRUPT_VTAB, 267, comes out as 11, SQLITE_CORRUPT.
  throw DbError{extended & 0xFF, text};
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) throw_db_error(db, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away after this
  // call.
  int rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw_db_error(db_, rc);
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  int rc = sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) throw_db_error(db_, rc);
  return *this;
}

Statement& Statement::bind_pointer(int index, void* pointer, const char* type) {
  int rc = sqlite3_bind_pointer(stmt_, index, pointer, type, nullptr);
  if (rc != SQLITE_OK) throw_db_error(db_, rc);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) throw_db_error(db_, rc);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  throw_db_error(db_, rc);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset() keeps the bound values, so they are cleared separately.
  sqlite3_clear_bindings(stmt_);
}

// The view points into SQLite's own memory and ends with the next step or reset; a NULL column
// gives an empty view.
std::string_view Statement::text(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string_view();
}

Database::Database(const std::string& path) {
  int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // A failed open can still leave a handle that has to be closed, after its message has been
    // copied.
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError{rc & 0xFF, text};
  }
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { close(); }

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    other.db_ = nullptr;
  }
  return *this;
}

void Database::exec(std::string_view sql) {
  // sqlite3_exec() needs a terminating null, which a view need not have.
  std::string owned(sql);
  int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw_db_error(db_, rc);
}

void Database::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

}  // namespace kavro::mcp
