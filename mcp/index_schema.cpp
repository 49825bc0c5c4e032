#include "mcp/index_schema.h"

namespace kavro::mcp {
namespace {

// Terms FTS5 gathers in memory before it writes them out as a segment of its own: fewer,
// larger segments make a first build merge less.
constexpr int kPendingTermBytes = 16 << 20;

// The listing is one row: what the last walk met, read in one go by every run. A note's
// passages take consecutive rowids, recorded with the note as first_passage and passages, so
// they are one range that FTS5 deletes without a scan; dense rowids also keep its doclists small.
const std::vector<std::string> kSchema = {
    "CREATE TABLE listing(id INTEGER PRIMARY KEY, data BLOB NOT NULL)",
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    // Statements that span lines are in parentheses: one statement, not two with a comma missing.
    ("CREATE TABLE notes(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
     "mtime INTEGER NOT NULL, indexed INTEGER NOT NULL, title TEXT NOT NULL, "
     "first_passage INTEGER NOT NULL, passages INTEGER NOT NULL)"),
    "CREATE INDEX notes_by_passage ON notes(first_passage)",
    ("CREATE VIRTUAL TABLE passages USING fts5(title, heading, body, line UNINDEXED, heading_line UNINDEXED, "
     "tokenize = 'kavro_marks unicode61 remove_diacritics 2', columnsize = 0)"),
};

std::vector<std::string> read_schema(Database& db) {
  std::vector<std::string> found;
  Statement q(db.get(),
              "SELECT sql FROM sqlite_master WHERE name IN ('listing','meta','notes','notes_by_passage','passages') "
              "ORDER BY name");
  while (q.step()) found.emplace_back(q.text(0));
  return found;
}

}  // namespace

const std::vector<std::string>& index_schema() { return kSchema; }

bool is_our_index(const std::vector<std::string>& found, std::string_view format, std::string_view folder,
                  std::string_view expected_folder) {
  return found == kSchema && format == kIndexFormat && folder == expected_folder;
}

bool prepare_schema(Database& db, std::string_view folder) {
  std::vector<std::string> found = read_schema(db);
  bool empty = found.empty();
  if (empty) {
    db.exec("BEGIN IMMEDIATE");
    try {
      // Another process may have made it while this one waited for the lock.
      if (read_schema(db).empty()) {
        for (const std::string& sql : kSchema) db.exec(sql);
        db.exec("INSERT INTO passages(passages, rank) VALUES('hashsize', " + std::to_string(kPendingTermBytes) + ")");
        Statement put(db.get(), "INSERT INTO meta(key, value) VALUES(?1, ?2)");
        put.bind(1, std::string_view("format")).bind(2, kIndexFormat).run();
        put.bind(1, std::string_view("folder")).bind(2, folder).run();
      }
      db.exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    found = read_schema(db);
  }
  std::string format, stored_folder;
  if (found == kSchema) {
    Statement meta(db.get(), "SELECT key, value FROM meta");
    while (meta.step()) {
      if (meta.text(0) == "format") format = meta.text(1);
      if (meta.text(0) == "folder") stored_folder = meta.text(1);
    }
  }
  if (!is_our_index(found, format, stored_folder, folder)) throw ForeignIndex{};
  return empty;
}

}  // namespace kavro::mcp
