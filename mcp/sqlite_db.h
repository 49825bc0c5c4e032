#pragma once
// Small owning wrappers over an SQLite connection and its prepared statements.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::mcp {

// Thrown by the wrappers; carries the SQLite result code so callers can tell a damaged file.
struct DbError {
  int code;
  std::string text;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind_blob(int index, std::string_view bytes);
  // `pointer` must outlive the statement's use of it; `type` names it for the function reading it.
  Statement& bind_pointer(int index, void* pointer, const char* type);
  // True while a row is available.
  bool step();
  void reset();
  void run() {
    step();
    reset();
  }

  std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string_view text(int col) const;
  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  Database() = default;
  // Opens (creating when missing) the file at `path`; ":memory:" for a private one.
  explicit Database(const std::string& path);
  ~Database();
  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return db_; }
  void exec(std::string_view sql);
  void close();

 private:
  sqlite3* db_ = nullptr;
};

[[noreturn]] void throw_db_error(sqlite3* db, int code);

}  // namespace kavro::mcp
