#include "mcp/index_refresh.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "mcp/listing_check.h"
#include "mcp/note_reader.h"
#include "mcp/note_walk.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;

// FTS5's automerge setting while a first build runs (merge only when segments pile up), and after.
constexpr int kFirstBuildAutomerge = 0;
constexpr int kAutomerge = 4;

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void set_automerge(Database& db, int level) {
  db.exec("INSERT INTO passages(passages, rank) VALUES('automerge', " + std::to_string(level) + ")");
}

// The stored listing as one blob, read a piece at a time; empty when there is none.
class ListingBlob {
 public:
  explicit ListingBlob(Database& db) : db_(db.get()) {
    int rc = sqlite3_blob_open(db_, "main", "listing", "data", 1, 0, &blob_);
    if (rc == SQLITE_ERROR) return;  // no row yet
    if (rc != SQLITE_OK) throw_db_error(db_, rc);
  }
  ~ListingBlob() { sqlite3_blob_close(blob_); }
  ListingBlob(const ListingBlob&) = delete;
  ListingBlob& operator=(const ListingBlob&) = delete;

  std::size_t size() const { return blob_ ? static_cast<std::size_t>(sqlite3_blob_bytes(blob_)) : 0; }
  void read(std::size_t offset, char* out, std::size_t n) const {
    int rc = sqlite3_blob_read(blob_, out, static_cast<int>(n), static_cast<int>(offset));
    if (rc != SQLITE_OK) throw_db_error(db_, rc);
  }

 private:
  sqlite3* db_;
  sqlite3_blob* blob_ = nullptr;
};

Listing read_listing(Database& db) {
  ListingBlob blob(db);
  if (blob.size() == 0) return Listing();
  // Read straight into the listing's own buffer: a whole-value read would assemble a copy first.
  std::vector<char> bytes(blob.size());
  blob.read(0, bytes.data(), bytes.size());
  std::optional<Listing> listing = Listing::decode(std::move(bytes));
  if (!listing) throw DbError{SQLITE_CORRUPT, "the stored listing of the notes is damaged"};
  return std::move(*listing);
}

// The statements one refresh writes with.
class NoteWriter {
 public:
  explicit NoteWriter(Database& db) : db_(db) {
    Statement last_passage(db.get(), "SELECT rowid FROM passages ORDER BY rowid DESC LIMIT 1");
    next_passage_ = last_passage.step() ? last_passage.int64(0) + 1 : 1;
  }

  struct Row {
    std::int64_t id, first_passage, passages;
  };

  std::optional<Row> find(std::string_view path) {
    find_note_.bind(1, path);
    std::optional<Row> row;
    if (find_note_.step()) row = Row{find_note_.int64(0), find_note_.int64(1), find_note_.int64(2)};
    find_note_.reset();
    return row;
  }

  void drop(const Row& n) {
    drop_range(n);
    drop_note_.bind(1, n.id).run();
  }

  // Replaces the note's passages with the ones read now, or adds the note.
  void put(const PreparedNote& note, const std::optional<Row>& was) {
    const NoteStat& f = *note.stat;
    std::int64_t first = next_passage_, count = static_cast<std::int64_t>(note.passages.size());
    if (was) {
      drop_range(*was);
      update_note_.bind(1, was->id).bind(2, f.mtime_ns).bind(3, std::int64_t{note.indexed}).bind(4, note.title);
      update_note_.bind(5, first).bind(6, count).run();
    } else {
      insert_note_.bind(1, f.path).bind(2, f.mtime_ns).bind(3, std::int64_t{note.indexed}).bind(4, note.title);
      insert_note_.bind(5, first).bind(6, count).run();
    }
    for (std::size_t k = 0; k < note.passages.size(); ++k) {
      const Passage& p = note.passages[k];
      // The title goes with the first passage only: in every passage it would make each one
      // match a title word, and rank them all alike.
      insert_passage_.bind(1, next_passage_++).bind(2, k == 0 ? std::string_view(note.title) : std::string_view());
      insert_passage_.bind(3, p.heading).bind(4, p.body).bind(5, std::int64_t{p.line});
      insert_passage_.bind(6, std::int64_t{p.heading_line}).run();
    }
  }

 private:
  void drop_range(const Row& n) {
    if (n.passages > 0) drop_passages_.bind(1, n.first_passage).bind(2, n.first_passage + n.passages - 1).run();
  }

  Database& db_;
  std::int64_t next_passage_ = 1;
  Statement find_note_{db_.get(), "SELECT id, first_passage, passages FROM notes WHERE path = ?1"};
  Statement drop_passages_{db_.get(), "DELETE FROM passages WHERE rowid BETWEEN ?1 AND ?2"};
  Statement drop_note_{db_.get(), "DELETE FROM notes WHERE id = ?1"};
  Statement insert_note_{db_.get(),
                         "INSERT INTO notes(path, mtime, indexed, title, first_passage, passages) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"};
  Statement update_note_{db_.get(),
                         "UPDATE notes SET mtime = ?2, indexed = ?3, title = ?4, first_passage = ?5, passages = ?6 "
                         "WHERE id = ?1"};
  Statement insert_passage_{db_.get(),
                            "INSERT INTO passages(rowid, title, heading, body, line, heading_line) "
                            "VALUES(?1, ?2, ?3, ?4, ?5, ?6)"};
};

}  // namespace

std::string real_or_absolute(const fs::path& dir) {
  char buf[PATH_MAX];
  if (realpath(dir.c_str(), buf)) return buf;
  std::error_code ec;
  return fs::absolute(dir, ec).lexically_normal().string();
}

RefreshStats refresh_index(Database& db, const fs::path& notes_dir, bool first_build) {
  RefreshStats stats;

  // Most runs find nothing changed: that check reads the stored listing in pieces and stats
  // each entry once. Without a listing nothing is known yet: the walk under the lock below is
  // the only one.
  {
    ListingBlob blob(db);
    auto read = [&blob](std::size_t offset, char* out, std::size_t n) { blob.read(offset, out, n); };
    if (blob.size() > 0 && listing_unchanged(notes_dir, blob.size(), read)) return stats;
  }

  db.exec("BEGIN IMMEDIATE");
  try {
    // Another run may have done this work while this one waited for the lock.
    Listing last = read_listing(db);
    WalkResult walked = walk_notes(notes_dir, last);
    if (first_build) set_automerge(db, kFirstBuildAutomerge);

    NoteWriter writer(db);
    for (std::string_view path : walked.removed)
      if (std::optional<NoteWriter::Row> was = writer.find(path)) {
        writer.drop(*was);
        ++stats.removed;
      }
    std::int64_t now = now_ns();

    NoteReader reader(real_or_absolute(notes_dir), walked.changed);
    while (PreparedNote* note = reader.next()) {
      std::optional<NoteWriter::Row> was = writer.find(note->stat->path);
      if (!note->readable) {
        if (was) {
          writer.drop(*was);
          ++stats.removed;
        }
        walked.met[note->stat->entry].dropped = true;
        continue;
      }
      ++stats.read;
      writer.put(*note, was);
    }
    Statement put_listing(db.get(), "INSERT OR REPLACE INTO listing(id, data) VALUES(1, ?1)");
    put_listing.bind_blob(1, Listing::encode(walked.met, now, kRacyWindowNs)).run();
    if (first_build) set_automerge(db, kAutomerge);
    db.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return stats;
}

}  // namespace kavro::mcp
