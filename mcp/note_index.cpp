#include "mcp/note_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "host/core/settings.h"
#include "host/core/unicode_text.h"
#include "mcp/fts_tokenizer.h"
#include "mcp/note_walk.h"
#include "mcp/passages.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFormat = "kavro-notes-index 7";
// A note's passages take consecutive rowids, recorded with the note, so they are one range that
// FTS5 deletes without a scan; dense rowids also keep its doclists small.
// A file modified this recently may change again within the file system's timestamp tick
// without its size or time changing; it is read again on the next run.
constexpr std::int64_t kRacyWindowNs = 2'000'000'000;
constexpr std::size_t kSnippetChars = 200;
constexpr std::size_t kSnippetLead = 60;
constexpr char kMarkOpen = '\x01';
constexpr char kMarkClose = '\x02';

// In the order of their names, as the check on opening reads them back. The listing is one
// row: what the last walk met, read in one go by every run.
const char* const kSchema[] = {
    "CREATE TABLE listing(id INTEGER PRIMARY KEY, data BLOB NOT NULL)",
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE notes(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
    "mtime INTEGER NOT NULL, indexed INTEGER NOT NULL, title TEXT NOT NULL, "
    "first_passage INTEGER NOT NULL, passages INTEGER NOT NULL)",
    "CREATE INDEX notes_by_passage ON notes(first_passage)",
    "CREATE VIRTUAL TABLE passages USING fts5(title, heading, body, line UNINDEXED, heading_line UNINDEXED, "
    "tokenize = 'kavro_marks unicode61 remove_diacritics 2')",
};

struct ForeignIndex {};

bool is_damage(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT; }

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string real_or_absolute(const fs::path& dir) {
  char buf[PATH_MAX];
  if (realpath(dir.c_str(), buf)) return buf;
  std::error_code ec;
  return fs::absolute(dir, ec).lexically_normal().string();
}

std::string fnv1a_hex(std::string_view text) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

bool read_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Code points of `text`, for cutting snippets without splitting a character.
std::vector<std::string_view> chars_of(std::string_view text) {
  std::vector<std::string_view> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int n = static_cast<int>(text.size()), i = 0;
  while (i < n) {
    int start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

// The code point one character of chars_of() holds; negative when ill-formed.
UChar32 code_point(std::string_view ch) {
  UChar32 c;
  int i = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(ch.data()), i, static_cast<int>(ch.size()), c);
  return c;
}

bool is_word_char(UChar32 c) { return c >= 0 && (u_isalnum(c) || u_charType(c) == U_PRIVATE_USE_CHAR); }

// One unit of a query: a word (split at white space) or a "quoted phrase".
struct QueryTerm {
  std::string text;
  bool phrase = false;
};

// The terms of a query. A double quote opens a phrase only when another closes it; terms
// without a letter or digit are dropped, as the tokenizer would find nothing in them.
std::vector<QueryTerm> query_terms(std::string_view query) {
  std::vector<std::string_view> chars = chars_of(query);
  std::vector<QueryTerm> terms;
  QueryTerm term;
  bool has_word_char = false;
  auto close = [&] {
    if (has_word_char) terms.push_back(term);
    term = QueryTerm{};
    has_word_char = false;
  };
  for (std::size_t k = 0; k < chars.size(); ++k) {
    std::string_view ch = chars[k];
    if (ch == "\"") {
      std::size_t end = k + 1;
      while (end < chars.size() && chars[end] != "\"") ++end;
      if (end < chars.size()) {
        close();
        for (std::size_t j = k + 1; j < end; ++j) {
          term.text.append(chars[j]);
          has_word_char = has_word_char || is_word_char(code_point(chars[j]));
        }
        term.phrase = true;
        close();
        k = end;
        continue;
      }
    }
    UChar32 c = code_point(ch);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      close();
      continue;
    }
    has_word_char = has_word_char || is_word_char(c);
    term.text.append(ch);
  }
  close();
  return terms;
}

// The pieces of a word between its punctuation: "title:stream" is "title" and "stream".
std::vector<std::string> word_pieces(std::string_view word) {
  std::vector<std::string> pieces(1);
  for (std::string_view ch : chars_of(word)) {
    if (is_word_char(code_point(ch)))
      pieces.back().append(ch);
    else if (!pieces.back().empty())
      pieces.emplace_back();
  }
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

bool ends_in_word_char(std::string_view word) {
  std::vector<std::string_view> chars = chars_of(word);
  return !chars.empty() && is_word_char(code_point(chars.back()));
}

// Whether the query's last word also matches as a prefix.
bool last_is_prefix(std::string_view query) {
  std::vector<QueryTerm> terms = query_terms(query);
  return !terms.empty() && !terms.back().phrase && ends_in_word_char(terms.back().text);
}

void append_quoted(std::string& expr, std::string_view text) {
  expr += '"';
  for (char c : text) {
    if (c == '"') expr += '"';
    expr += c;
  }
  expr += '"';
}

bool is_white(std::string_view ch) {
  if (ch.size() == 1) return ch[0] == ' ' || (ch[0] >= '\t' && ch[0] <= '\r');
  UChar32 c = code_point(ch);
  return c >= 0 && u_isUWhiteSpace(c);
}

// The passage around its first match: white space collapsed, about kSnippetChars at most,
// "…" where cut. `marked` carries kMarkOpen/kMarkClose around matches.
std::string make_snippet(std::string_view marked) {
  std::vector<std::string_view> chars;
  std::size_t first_match = std::string::npos;
  bool pending_space = false;
  for (std::string_view ch : chars_of(marked)) {
    if (ch.size() == 1 && (ch[0] == kMarkOpen || ch[0] == kMarkClose)) {
      if (ch[0] == kMarkOpen && first_match == std::string::npos) first_match = chars.size() + (pending_space ? 1 : 0);
      continue;
    }
    if (is_white(ch)) {
      pending_space = !chars.empty();
      continue;
    }
    if (pending_space) chars.push_back(" ");
    pending_space = false;
    chars.push_back(ch);
  }
  auto join = [&](std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) out.append(chars[k]);
    return out;
  };
  if (chars.size() <= kSnippetChars) return join(0, chars.size());
  std::size_t anchor = first_match == std::string::npos ? 0 : std::min(first_match, chars.size());
  std::size_t start = anchor > kSnippetLead ? anchor - kSnippetLead : 0;
  if (start + kSnippetChars > chars.size()) start = chars.size() - kSnippetChars;
  // Begin and end at word boundaries where one is near.
  if (start > 0) {
    std::size_t k = start;
    while (k < anchor && k < start + 20 && chars[k] != " ") ++k;
    if (k < anchor && chars[k] == " ") start = k + 1;
  }
  std::size_t budget = kSnippetChars - (start > 0 ? 1 : 0);
  std::size_t end = std::min(chars.size(), start + budget);
  if (end < chars.size()) {
    --end;  // room for the closing "…"
    std::size_t k = end;
    while (k > start + budget / 2 && chars[k] != " ") --k;
    if (chars[k] == " ") end = k;
  }
  std::string out = start > 0 ? "…" : "";
  out += join(start, end);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (end < chars.size()) out += "…";
  return out;
}

struct PreparedNote {
  const NoteStat* stat = nullptr;
  bool readable = false;
  bool indexed = false;  // valid UTF-8
  std::string title;
  std::vector<Passage> passages;
};

// Reads and splits changed notes ahead of the writer on a thread of its own when there are
// many, so a first build overlaps file reading with indexing.
class NoteReader {
 public:
  NoteReader(std::string root, const std::vector<NoteStat>& notes) : root_(std::move(root)), notes_(notes) {
    if (notes_.size() >= kThreadFrom) worker_ = std::thread([this] { produce(); });
  }
  ~NoteReader() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  NoteReader(const NoteReader&) = delete;
  NoteReader& operator=(const NoteReader&) = delete;

  // The next note in order, or nullptr when all are done.
  PreparedNote* next() {
    if (!worker_.joinable()) {
      if (taken_ >= notes_.size()) return nullptr;
      current_ = prepare(notes_[taken_++]);
      return &current_;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || produced_ == notes_.size(); });
    if (ready_.empty()) return nullptr;
    current_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return &current_;
  }

 private:
  static constexpr std::size_t kThreadFrom = 64;
  static constexpr std::size_t kAhead = 256;

  PreparedNote prepare(const NoteStat& stat) const {
    PreparedNote note;
    note.stat = &stat;
    std::string text;
    note.readable = read_file(root_ + "/" + stat.path, text);
    note.indexed = note.readable && is_valid_utf8(text);
    if (note.indexed) {
      note.title = display_title(text);
      note.passages = split_passages(text);
    }
    return note;
  }

  void produce() {
    for (const NoteStat& stat : notes_) {
      PreparedNote note = prepare(stat);
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return ready_.size() < kAhead || stop_; });
      if (stop_) return;
      ready_.push_back(std::move(note));
      ++produced_;
      changed_.notify_all();
    }
  }

  std::string root_;
  const std::vector<NoteStat>& notes_;
  std::size_t taken_ = 0;
  PreparedNote current_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PreparedNote> ready_;
  std::size_t produced_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace

std::string fts_expression(std::string_view query, bool any_word) {
  std::vector<QueryTerm> terms = query_terms(query);
  std::string expr;
  auto add = [&](std::string_view text, bool prefix) {
    if (!expr.empty()) expr += any_word ? " OR " : " ";
    append_quoted(expr, text);
    if (prefix) expr += '*';
  };
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const QueryTerm& t = terms[k];
    bool last = k + 1 == terms.size();
    if (t.phrase) {
      add(t.text, false);
    } else if (!any_word) {
      // Quoted, punctuation is text, never syntax; a word ending in punctuation (C++) is no prefix.
      add(t.text, last && ends_in_word_char(t.text));
    } else {
      std::vector<std::string> pieces = word_pieces(t.text);
      for (std::size_t p = 0; p < pieces.size(); ++p)
        add(pieces[p], last && p + 1 == pieces.size() && ends_in_word_char(t.text));
    }
  }
  return expr;
}

nlohmann::json to_json(const SearchHit& hit) {
  return {{"path", hit.path},       {"line", hit.line ? nlohmann::json(*hit.line) : nlohmann::json(nullptr)},
          {"title", hit.title},     {"heading", hit.heading},
          {"snippet", hit.snippet}, {"score", hit.score}};
}

nlohmann::json to_json(const std::vector<SearchHit>& hits) {
  nlohmann::json results = nlohmann::json::array();
  for (const SearchHit& hit : hits) results.push_back(to_json(hit));
  return {{"results", results}};
}

std::optional<fs::path> default_index_file(const fs::path& notes_dir) {
  std::optional<fs::path> data = host_data_dir();
  if (!data) return std::nullopt;
  return *data / "search" / (fnv1a_hex(real_or_absolute(notes_dir)) + ".sqlite");
}

Result<NoteIndex> NoteIndex::open(const fs::path& notes_dir, const fs::path& index_file) {
  NoteIndex index;
  index.notes_dir_ = notes_dir;
  index.index_file_ = index_file;
  index.folder_key_ = real_or_absolute(notes_dir);
  if (!index_file.empty()) {
    std::error_code ec;
    fs::create_directories(index_file.parent_path(), ec);
    if (ec)
      return Error{"The search index can't be created in " + index_file.parent_path().string() + ": " + ec.message() +
                   "."};
  }
  try {
    try {
      index.connect();
    } catch (const ForeignIndex&) {
      index.rebuild_file();
    } catch (const DbError& e) {
      if (!is_damage(e.code)) throw;
      index.rebuild_file();
    }
  } catch (const DbError& e) {
    return Error{"The search index can't be opened: " + e.text + "."};
  } catch (const ForeignIndex&) {
    return Error{"The search index can't be opened: it belongs to another program."};
  }
  return index;
}

void NoteIndex::connect() {
  tokenizer_.reset();
  db_ = Database(index_file_.empty() ? std::string(":memory:") : index_file_.string());
  // A first build of a large folder holds the lock for seconds; others wait for it.
  sqlite3_busy_timeout(db_.get(), 120000);
  if (int rc = register_mark_tokenizer(db_.get()); rc != SQLITE_OK) throw_db_error(db_.get(), rc);
  tokenizer_ = TextTokenizer::create(db_.get());
  if (!tokenizer_) throw DbError{SQLITE_ERROR, "the text tokenizer is missing"};
  db_.exec(
      "PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536; PRAGMA mmap_size=1073741824");

  auto read_schema = [&] {
    std::vector<std::string> found;
    Statement q(db_.get(),
                "SELECT sql FROM sqlite_master WHERE name IN ('listing','meta','notes','notes_by_passage','passages') "
                "ORDER BY name");
    while (q.step()) found.emplace_back(q.text(0));
    return found;
  };
  std::vector<std::string> expected(std::begin(kSchema), std::end(kSchema));
  std::vector<std::string> found = read_schema();
  // A new index is built with a rollback journal, which writes the pages once; WAL, which lets
  // readers run beside a writer, is switched on when the first build is done.
  fresh_ = found.empty();
  if (!fresh_) use_wal();
  if (found.empty()) {
    db_.exec("BEGIN IMMEDIATE");
    try {
      // Another process may have made it while this one waited for the lock.
      if (read_schema().empty()) {
        for (const char* sql : kSchema) db_.exec(sql);
        Statement put(db_.get(), "INSERT INTO meta(key, value) VALUES(?1, ?2)");
        put.bind(1, std::string_view("format")).bind(2, std::string_view(kFormat)).run();
        put.bind(1, std::string_view("folder")).bind(2, folder_key_).run();
      }
      db_.exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    found = read_schema();
  }
  if (found != expected) throw ForeignIndex{};
  Statement meta(db_.get(), "SELECT key, value FROM meta");
  std::string format, folder;
  while (meta.step()) {
    if (meta.text(0) == "format") format = meta.text(1);
    if (meta.text(0) == "folder") folder = meta.text(1);
  }
  if (format != kFormat || folder != folder_key_) throw ForeignIndex{};
}

void NoteIndex::use_wal() {
  // Switching needs the file to itself, and SQLite answers "busy" at once, without waiting,
  // when another run holds it: retry a while, and go on without WAL if it stays taken.
  for (int attempt = 0; attempt < 100; ++attempt) {
    try {
      Statement mode(db_.get(), "PRAGMA journal_mode=WAL");
      if (mode.step() && (mode.text(0) == "wal" || mode.text(0) == "memory")) return;
    } catch (const DbError& e) {
      if (e.code != SQLITE_BUSY && e.code != SQLITE_LOCKED) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void NoteIndex::rebuild_file() {
  tokenizer_.reset();
  db_.close();
  if (!index_file_.empty()) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::error_code ec;
      fs::remove(index_file_.string() + suffix, ec);
    }
  }
  connect();
}

Listing NoteIndex::read_listing() {
  Statement q(db_.get(), "SELECT length(data) FROM listing WHERE id = 1");
  if (!q.step()) return Listing();
  // Read straight into the listing's own buffer: a whole-value read would assemble a copy first.
  std::vector<char> bytes(static_cast<std::size_t>(q.int64(0)));
  sqlite3_blob* blob = nullptr;
  int rc = sqlite3_blob_open(db_.get(), "main", "listing", "data", 1, 0, &blob);
  if (rc == SQLITE_OK) rc = sqlite3_blob_read(blob, bytes.data(), static_cast<int>(bytes.size()), 0);
  sqlite3_blob_close(blob);
  if (rc != SQLITE_OK) throw_db_error(db_.get(), rc);
  std::optional<Listing> listing = Listing::decode(std::move(bytes));
  if (!listing) throw DbError{SQLITE_CORRUPT, "the stored listing of the notes is damaged"};
  return std::move(*listing);
}

RefreshStats NoteIndex::refresh_once() {
  RefreshStats stats;
  Listing last;
  WalkResult walked;
  auto scan = [&](bool keep) {
    last = read_listing();
    walked = walk_notes(notes_dir_, last, keep);
  };

  scan(false);
  if (walked.unchanged()) return stats;

  db_.exec("BEGIN IMMEDIATE");
  try {
    // Another run may have done this work while this one waited for the lock.
    scan(true);
    // A first build merges segments only when they pile up; later updates merge as usual.
    if (fresh_) db_.exec("INSERT INTO passages(passages, rank) VALUES('automerge', 0)");

    Statement find_note(db_.get(), "SELECT id, first_passage, passages FROM notes WHERE path = ?1");
    Statement drop_passages(db_.get(), "DELETE FROM passages WHERE rowid BETWEEN ?1 AND ?2");
    Statement drop_note(db_.get(), "DELETE FROM notes WHERE id = ?1");
    Statement insert_note(db_.get(),
                          "INSERT INTO notes(path, mtime, indexed, title, first_passage, passages) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    Statement update_note(db_.get(),
                          "UPDATE notes SET mtime = ?2, indexed = ?3, title = ?4, first_passage = ?5, passages = ?6 "
                          "WHERE id = ?1");
    Statement insert_passage(db_.get(),
                             "INSERT INTO passages(rowid, title, heading, body, line, heading_line) "
                             "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    Statement last_passage(db_.get(), "SELECT rowid FROM passages ORDER BY rowid DESC LIMIT 1");
    std::int64_t next_passage = last_passage.step() ? last_passage.int64(0) + 1 : 1;
    last_passage.reset();

    struct Row {
      std::int64_t id, first_passage, passages;
    };
    auto find = [&](std::string_view path) -> std::optional<Row> {
      find_note.bind(1, path);
      std::optional<Row> row;
      if (find_note.step()) row = Row{find_note.int64(0), find_note.int64(1), find_note.int64(2)};
      find_note.reset();
      return row;
    };
    auto drop_range = [&](const Row& n) {
      if (n.passages > 0) drop_passages.bind(1, n.first_passage).bind(2, n.first_passage + n.passages - 1).run();
    };
    auto drop = [&](const Row& n) {
      drop_range(n);
      drop_note.bind(1, n.id).run();
      ++stats.removed;
    };
    for (std::string_view path : walked.removed)
      if (std::optional<Row> was = find(path)) drop(*was);
    std::int64_t now = now_ns();

    NoteReader reader(real_or_absolute(notes_dir_), walked.changed);
    while (PreparedNote* note = reader.next()) {
      const NoteStat& f = *note->stat;
      std::optional<Row> was = find(f.path);
      if (!note->readable) {
        if (was) drop(*was);
        walked.met[f.entry].dropped = true;
        continue;
      }
      ++stats.read;
      std::int64_t first = next_passage, count = static_cast<std::int64_t>(note->passages.size());
      if (was) {
        drop_range(*was);
        update_note.bind(1, was->id).bind(2, f.mtime_ns).bind(3, std::int64_t{note->indexed}).bind(4, note->title);
        update_note.bind(5, first).bind(6, count).run();
      } else {
        insert_note.bind(1, f.path).bind(2, f.mtime_ns).bind(3, std::int64_t{note->indexed}).bind(4, note->title);
        insert_note.bind(5, first).bind(6, count).run();
      }
      for (std::size_t k = 0; k < note->passages.size(); ++k) {
        const Passage& p = note->passages[k];
        // The title goes with the first passage only: in every passage it would make each one
        // match a title word, and rank them all alike.
        insert_passage.bind(1, next_passage++).bind(2, k == 0 ? std::string_view(note->title) : std::string_view());
        insert_passage.bind(3, p.heading).bind(4, p.body).bind(5, std::int64_t{p.line});
        insert_passage.bind(6, std::int64_t{p.heading_line}).run();
      }
    }
    Statement put_listing(db_.get(), "INSERT OR REPLACE INTO listing(id, data) VALUES(1, ?1)");
    put_listing.bind_blob(1, Listing::encode(walked.met, now, kRacyWindowNs)).run();
    if (fresh_) db_.exec("INSERT INTO passages(passages, rank) VALUES('automerge', 4)");
    db_.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (fresh_) {
    fresh_ = false;
    use_wal();
  }
  return stats;
}

std::vector<SearchHit> NoteIndex::search_once(std::string_view query, int limit, const SearchOptions& options) {
  // A cancelled search stops inside SQLite too, not only between hits.
  struct Interrupt {
    sqlite3* db;
    Interrupt(sqlite3* d, const std::atomic<bool>* flag) : db(d) {
      if (flag)
        sqlite3_progress_handler(
            db, 2000, [](void* f) { return static_cast<const std::atomic<bool>*>(f)->load() ? 1 : 0; },
            const_cast<std::atomic<bool>*>(flag));
    }
    ~Interrupt() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
  } interrupt(db_.get(), options.cancelled);
  std::string prefix = options.folder.empty() ? "" : options.folder + "/";
  auto wanted_note = [&](std::string_view path, std::int64_t mtime_ns) {
    std::int64_t ms = mtime_ns / 1'000'000;
    return path.substr(0, prefix.size()) == prefix &&
           (!options.modified_after_ms || ms >= *options.modified_after_ms) &&
           (!options.modified_before_ms || ms < *options.modified_before_ms);
  };
  // One snapshot for the whole search; alone, each statement would take and drop its own.
  struct ReadTransaction {
    sqlite3* db;
    explicit ReadTransaction(Database& d) : db(d.get()) { d.exec("BEGIN"); }
    ~ReadTransaction() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
  } reading(db_);
  struct Candidate {
    std::int64_t rowid;
    double score;
    std::int64_t first, count;
    std::string path, title;
  };
  std::vector<Candidate> picked;
  std::unordered_set<std::int64_t> notes_seen;
  Statement owner(db_.get(),
                  "SELECT id, first_passage, passages, path, title, mtime FROM notes "
                  "WHERE first_passage <= ?1 AND passages > 0 ORDER BY first_passage DESC LIMIT 1");
  auto collect = [&](const std::string& expr, bool below_previous) {
    if (expr.empty()) return;
    struct Ranked {
      double rank;
      std::int64_t rowid;
    };
    std::vector<Ranked> ranked;
    Statement q(db_.get(),
                "SELECT rowid, kavro_rank(passages, 10.0, 4.0, 1.0, 0.0) FROM passages WHERE passages MATCH ?1");
    q.bind(1, expr);
    while (q.step()) ranked.push_back({q.real(1), q.int64(0)});
    // Best first, equal ranks in index order, as ORDER BY would give them. Most queries fill the
    // limit from the first few hundred passages; only when they do not is the rest put in order.
    auto better = [](const Ranked& a, const Ranked& b) {
      return a.rank != b.rank ? a.rank < b.rank : a.rowid < b.rowid;
    };
    std::size_t in_order = std::min(ranked.size(), static_cast<std::size_t>(limit) * 40);
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<long>(in_order), ranked.end(), better);
    for (std::size_t k = 0; k < ranked.size() && static_cast<int>(picked.size()) < limit; ++k) {
      if (k % 256 == 0 && options.cancelled && options.cancelled->load())
        throw DbError{SQLITE_INTERRUPT, "interrupted"};
      if (k == in_order) {
        std::sort(ranked.begin() + static_cast<long>(k), ranked.end(), better);
        in_order = ranked.size();
      }
      std::int64_t rowid = ranked[k].rowid;
      owner.bind(1, rowid);
      bool owned = owner.step() && rowid < owner.int64(1) + owner.int64(2);
      if (!owned || !wanted_note(owner.text(3), owner.int64(5)) || !notes_seen.insert(owner.int64(0)).second) {
        owner.reset();
        continue;
      }
      double score = -ranked[k].rank;
      // Hits that match only some words rank below every hit that matches them all.
      if (below_previous && !picked.empty()) score = std::min(score, picked.back().score - 1e-9);
      picked.push_back(
          {rowid, score, owner.int64(1), owner.int64(2), std::string(owner.text(3)), std::string(owner.text(4))});
      owner.reset();
    }
  };
  collect(fts_expression(query, false), false);
  // Then notes that hold only some of the words, or the pieces of a word apart.
  if (static_cast<int>(picked.size()) < limit) {
    std::string any = fts_expression(query, true);
    if (any.find(" OR ") != std::string::npos) collect(any, true);
  }

  // The words as the index folds them; the last one also matches as a prefix.
  std::vector<Token> wanted = tokenizer_->tokens(query, true);
  bool last_prefix = last_is_prefix(query);
  auto matches = [&](const std::string& token) {
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      if (token == wanted[k].text) return static_cast<int>(k);
      if (last_prefix && k + 1 == wanted.size() && token.compare(0, wanted[k].text.size(), wanted[k].text) == 0)
        return static_cast<int>(k);
    }
    return -1;
  };

  std::vector<SearchHit> hits;
  Statement passages(db_.get(),
                     "SELECT rowid, heading, line, body, heading_line FROM passages WHERE rowid BETWEEN ?1 AND ?2");
  for (const Candidate& c : picked) {
    SearchHit hit;
    hit.path = c.path;
    hit.title = c.title;
    hit.score = c.score;
    // The ranked passage may match by the note's title alone; show the passage whose own text
    // holds the most of the query's words, then the most in its body, then the ranked one.
    int best_count = -1, best_body_count = -1;
    bool best_is_ranked = false;
    std::string best_body;
    int best_match = -1;
    int best_line = 0, best_heading_line = 0;
    passages.bind(1, c.first).bind(2, c.first + c.count - 1);
    while (passages.step()) {
      std::string_view heading = passages.text(1), body = passages.text(3);
      std::vector<bool> found(wanted.size(), false), in_body(wanted.size(), false);
      for (const Token& t : tokenizer_->tokens(heading, false))
        if (int k = matches(t.text); k >= 0) found[static_cast<std::size_t>(k)] = true;
      // The line holding the most of the query's words, the first of equals.
      std::vector<bool> on_line(wanted.size(), false);
      int line_offset = 0, line_start = 0, line_count = 0;
      int top_count = 0, top_offset = 0, first_match = -1;
      auto close_line = [&] {
        if (line_count > top_count) {
          top_count = line_count;
          top_offset = line_offset;
          first_match = line_start;
        }
        std::fill(on_line.begin(), on_line.end(), false);
        line_count = 0;
      };
      std::size_t scanned = 0;
      int line_of_scan = 0;
      for (const Token& t : tokenizer_->tokens(body, false)) {
        int k = matches(t.text);
        if (k < 0) continue;
        int before = line_of_scan;
        for (; scanned < static_cast<std::size_t>(t.start) && scanned < body.size(); ++scanned)
          if (body[scanned] == '\n') ++line_of_scan;
        if (line_of_scan != before) close_line();
        if (line_count == 0) {
          line_offset = line_of_scan;
          line_start = t.start;
        }
        auto word = static_cast<std::size_t>(k);
        found[word] = in_body[word] = true;
        if (!on_line[word]) {
          on_line[word] = true;
          ++line_count;
        }
      }
      close_line();
      int count = static_cast<int>(std::count(found.begin(), found.end(), true));
      int body_count = static_cast<int>(std::count(in_body.begin(), in_body.end(), true));
      bool ranked = passages.int64(0) == c.rowid;
      if (std::tie(count, body_count, ranked) > std::tie(best_count, best_body_count, best_is_ranked)) {
        best_count = count;
        best_body_count = body_count;
        best_is_ranked = ranked;
        hit.heading = heading;
        best_line = static_cast<int>(passages.int64(2)) + top_offset;
        best_heading_line = static_cast<int>(passages.int64(4));
        best_body = body;
        best_match = first_match;
      }
    }
    passages.reset();
    // A passage that matches by its heading alone points at the heading.
    hit.line = best_match < 0 && best_heading_line > 0 ? best_heading_line : best_line;
    if (best_body.empty()) {
      hit.snippet = make_snippet(hit.heading);
    } else {
      if (best_match >= 0) best_body.insert(static_cast<std::size_t>(best_match), 1, kMarkOpen);
      hit.snippet = make_snippet(best_body);
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

Result<RefreshStats> NoteIndex::refresh() {
  std::error_code ec;
  if (!fs::is_directory(notes_dir_, ec)) return Error{"The notes folder " + notes_dir_.string() + " doesn't exist."};
  try {
    try {
      return refresh_once();
    } catch (const DbError& e) {
      if (!is_damage(e.code)) throw;
      rebuild_file();
      RefreshStats stats = refresh_once();
      stats.rebuilt = true;
      return stats;
    }
  } catch (const DbError& e) {
    return Error{"The search index can't be updated: " + e.text + "."};
  } catch (const ForeignIndex&) {
    return Error{"The search index can't be opened: it belongs to another program."};
  }
}

Result<std::vector<SearchHit>> NoteIndex::search(std::string_view query, int limit, const SearchOptions& options) {
  if (options.refresh) {
    auto refreshed = refresh();
    if (!refreshed) return Error{refreshed.error()};
  }
  try {
    try {
      return search_once(query, limit, options);
    } catch (const DbError& e) {
      if (!is_damage(e.code)) throw;
      rebuild_file();
      refresh_once();
      return search_once(query, limit, options);
    }
  } catch (const DbError& e) {
    if (e.code == SQLITE_INTERRUPT) return Error{"The search was cancelled."};
    return Error{"The search failed: " + e.text + "."};
  } catch (const ForeignIndex&) {
    return Error{"The search index can't be opened: it belongs to another program."};
  }
}

Result<std::vector<ListedNote>> NoteIndex::list(std::string_view folder, bool refresh_first) {
  if (refresh_first) {
    auto refreshed = refresh();
    if (!refreshed) return Error{refreshed.error()};
  }
  std::vector<ListedNote> notes;
  std::string prefix = folder.empty() ? "" : std::string(folder) + "/";
  try {
    Statement q(db_.get(), "SELECT path, title, mtime FROM notes WHERE indexed = 1");
    while (q.step()) {
      std::string_view path = q.text(0);
      if (!prefix.empty() && path.substr(0, prefix.size()) != prefix) continue;
      notes.push_back({std::string(path), std::string(q.text(1)), q.int64(2) / 1'000'000});
    }
  } catch (const DbError& e) {
    return Error{"The notes can't be listed: " + e.text + "."};
  }
  std::sort(notes.begin(), notes.end(), [](const ListedNote& a, const ListedNote& b) {
    return a.modified_ms != b.modified_ms ? a.modified_ms > b.modified_ms : a.path < b.path;
  });
  return notes;
}

}  // namespace kavro::mcp
