#include "mcp/note_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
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

constexpr const char* kFormat = "kavro-notes-index 1";
// Passage rowids are (note id << kPassageBits) | passage number, so a note's passages are one
// rowid range that FTS5 can delete without a scan.
constexpr int kPassageBits = 20;
constexpr std::int64_t kMaxPassages = (std::int64_t{1} << kPassageBits) - 1;
// A file modified this recently may change again within the file system's timestamp tick
// without its size or time changing; it is read again on the next run.
constexpr std::int64_t kRacyWindowNs = 2'000'000'000;
constexpr std::size_t kSnippetChars = 200;
constexpr std::size_t kSnippetLead = 60;
constexpr char kMarkOpen = '\x01';
constexpr char kMarkClose = '\x02';

const char* const kSchema[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE notes(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL, "
    "mtime INTEGER NOT NULL, trusted INTEGER NOT NULL, indexed INTEGER NOT NULL, title TEXT NOT NULL)",
    "CREATE VIRTUAL TABLE passages USING fts5(title, heading, body, line UNINDEXED, "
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

// Words of the query split at Unicode white space; those without a letter or digit are
// dropped, as the tokenizer would find nothing in them.
std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  bool has_alnum = false;
  auto finish = [&] {
    if (!word.empty() && has_alnum) words.push_back(word);
    word.clear();
    has_alnum = false;
  };
  const auto* s = reinterpret_cast<const uint8_t*>(query.data());
  int n = static_cast<int>(query.size()), i = 0;
  while (i < n) {
    int start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      finish();
      continue;
    }
    if (c >= 0 && (u_isalnum(c) || u_charType(c) == U_PRIVATE_USE_CHAR)) has_alnum = true;
    word.append(query.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  finish();
  return words;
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

bool is_white(std::string_view ch) {
  if (ch.size() == 1) return ch[0] == ' ' || (ch[0] >= '\t' && ch[0] <= '\r');
  UChar32 c;
  int i = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(ch.data()), i, static_cast<int>(ch.size()), c);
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

}  // namespace

std::string fts_expression(std::string_view query, bool any_word) {
  std::vector<std::string> words = query_words(query);
  std::string expr;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) expr += any_word ? " OR " : " ";
    expr += '"';
    for (char c : words[k]) {
      if (c == '"') expr += '"';
      expr += c;
    }
    expr += '"';
    if (k + 1 == words.size()) expr += '*';
  }
  return expr;
}

nlohmann::json to_json(const SearchHit& hit) {
  return {{"path", hit.path},
          {"line", hit.line ? nlohmann::json(*hit.line) : nlohmann::json(nullptr)},
          {"title", hit.title},
          {"heading", hit.heading},
          {"snippet", hit.snippet},
          {"score", hit.score}};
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
    if (ec) return Error{"The search index can't be created in " + index_file.parent_path().string() + ": " +
                         ec.message() + "."};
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
  db_ = Database(index_file_.empty() ? std::string(":memory:") : index_file_.string());
  sqlite3_busy_timeout(db_.get(), 30000);
  if (int rc = register_mark_tokenizer(db_.get()); rc != SQLITE_OK) throw_db_error(db_.get(), rc);
  db_.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536");

  auto read_schema = [&] {
    std::vector<std::string> found;
    Statement q(db_.get(), "SELECT sql FROM sqlite_master WHERE name IN ('meta','notes','passages') ORDER BY name");
    while (q.step()) found.emplace_back(q.text(0));
    return found;
  };
  std::vector<std::string> expected(std::begin(kSchema), std::end(kSchema));
  std::vector<std::string> found = read_schema();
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

void NoteIndex::rebuild_file() {
  db_.close();
  if (!index_file_.empty()) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::error_code ec;
      fs::remove(index_file_.string() + suffix, ec);
    }
  }
  connect();
}

RefreshStats NoteIndex::refresh_once() {
  RefreshStats stats;
  std::vector<NoteStat> files = walk_notes(notes_dir_);
  struct Known {
    std::int64_t id, size, mtime;
    bool trusted;
  };
  auto load = [&] {
    std::unordered_map<std::string, Known> known;
    Statement q(db_.get(), "SELECT path, id, size, mtime, trusted FROM notes");
    while (q.step()) known.emplace(std::string(q.text(0)), Known{q.int64(1), q.int64(2), q.int64(3), q.int64(4) != 0});
    return known;
  };
  auto diff = [&](const std::unordered_map<std::string, Known>& known, std::vector<const NoteStat*>& changed,
                  std::vector<std::int64_t>& removed) {
    std::unordered_set<std::string_view> present;
    present.reserve(files.size());
    for (const NoteStat& f : files) {
      present.insert(f.path);
      auto it = known.find(f.path);
      if (it == known.end() || !it->second.trusted || it->second.size != f.size || it->second.mtime != f.mtime_ns)
        changed.push_back(&f);
    }
    for (const auto& [path, k] : known)
      if (!present.count(path)) removed.push_back(k.id);
  };

  std::vector<const NoteStat*> changed;
  std::vector<std::int64_t> removed;
  diff(load(), changed, removed);
  if (changed.empty() && removed.empty()) return stats;

  db_.exec("BEGIN IMMEDIATE");
  try {
    // Another run may have done part of this work while this one waited for the lock.
    changed.clear();
    removed.clear();
    auto known = load();
    diff(known, changed, removed);

    Statement drop_passages(db_.get(), "DELETE FROM passages WHERE rowid BETWEEN ?1 AND ?2");
    Statement drop_note(db_.get(), "DELETE FROM notes WHERE id = ?1");
    Statement insert_note(db_.get(),
                          "INSERT INTO notes(path, size, mtime, trusted, indexed, title) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    Statement update_note(db_.get(),
                          "UPDATE notes SET size = ?2, mtime = ?3, trusted = ?4, indexed = ?5, title = ?6 WHERE id = ?1");
    Statement insert_passage(db_.get(),
                             "INSERT INTO passages(rowid, title, heading, body, line) VALUES(?1, ?2, ?3, ?4, ?5)");
    auto drop_range = [&](std::int64_t id) {
      drop_passages.bind(1, id << kPassageBits).bind(2, (id << kPassageBits) | kMaxPassages).run();
    };
    for (std::int64_t id : removed) {
      drop_range(id);
      drop_note.bind(1, id).run();
      ++stats.removed;
    }
    std::int64_t now = now_ns();
    std::string root = real_or_absolute(notes_dir_);
    std::string text;
    for (const NoteStat* f : changed) {
      auto it = known.find(f->path);
      if (!read_file(root + "/" + f->path, text)) {
        if (it != known.end()) {
          drop_range(it->second.id);
          drop_note.bind(1, it->second.id).run();
          ++stats.removed;
        }
        continue;
      }
      ++stats.read;
      bool indexed = is_valid_utf8(text);
      std::string title = indexed ? display_title(text) : "";
      bool trusted = now - f->mtime_ns > kRacyWindowNs;
      std::int64_t id;
      if (it != known.end()) {
        id = it->second.id;
        drop_range(id);
        update_note.bind(1, id).bind(2, f->size).bind(3, f->mtime_ns).bind(4, std::int64_t{trusted});
        update_note.bind(5, std::int64_t{indexed}).bind(6, title).run();
      } else {
        insert_note.bind(1, f->path).bind(2, f->size).bind(3, f->mtime_ns).bind(4, std::int64_t{trusted});
        insert_note.bind(5, std::int64_t{indexed}).bind(6, title).run();
        id = sqlite3_last_insert_rowid(db_.get());
      }
      if (!indexed) continue;
      std::vector<Passage> passages = split_passages(text);
      if (static_cast<std::int64_t>(passages.size()) > kMaxPassages) {
        for (std::size_t k = kMaxPassages; k < passages.size(); ++k)
          passages[kMaxPassages - 1].body += "\n\n" + passages[k].body;
        passages.resize(kMaxPassages);
      }
      for (std::size_t k = 0; k < passages.size(); ++k) {
        insert_passage.bind(1, (id << kPassageBits) | static_cast<std::int64_t>(k)).bind(2, title);
        insert_passage.bind(3, passages[k].heading).bind(4, passages[k].body);
        insert_passage.bind(5, std::int64_t{passages[k].line}).run();
      }
    }
    db_.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return stats;
}

std::vector<SearchHit> NoteIndex::search_once(std::string_view query, int limit) {
  struct Candidate {
    std::int64_t rowid;
    double score;
    std::string expr;
  };
  std::vector<Candidate> picked;
  std::unordered_set<std::int64_t> notes_seen;
  auto collect = [&](const std::string& expr, bool below_previous) {
    if (expr.empty()) return;
    Statement q(db_.get(),
                "SELECT rowid, bm25(passages, 10.0, 4.0, 1.0, 0.0) FROM passages WHERE passages MATCH ?1 ORDER BY 2");
    q.bind(1, expr);
    while (static_cast<int>(picked.size()) < limit && q.step()) {
      std::int64_t rowid = q.int64(0);
      if (!notes_seen.insert(rowid >> kPassageBits).second) continue;
      double score = -q.real(1);
      // Hits that match only some words rank below every hit that matches them all.
      if (below_previous && !picked.empty()) score = std::min(score, picked.back().score - 1e-6);
      picked.push_back({rowid, score, expr});
    }
  };
  collect(fts_expression(query, false), false);
  if (static_cast<int>(picked.size()) < limit && query_words(query).size() > 1)
    collect(fts_expression(query, true), true);

  std::vector<SearchHit> hits;
  // The title is in every passage of its note, so a title match alone ties all of them; show
  // the best passage whose own text matches, when there is one.
  Statement own_text(db_.get(),
                     "SELECT rowid FROM passages WHERE passages MATCH ?1 AND rowid BETWEEN ?2 AND ?3 "
                     "ORDER BY bm25(passages, 10.0, 4.0, 1.0, 0.0) LIMIT 1");
  Statement passage(db_.get(),
                    "SELECT heading, line, body, highlight(passages, 2, char(1), char(2)) FROM passages "
                    "WHERE passages MATCH ?1 AND rowid = ?2");
  Statement note(db_.get(), "SELECT path, title FROM notes WHERE id = ?1");
  for (const Candidate& c : picked) {
    SearchHit hit;
    note.bind(1, c.rowid >> kPassageBits);
    if (!note.step()) {
      note.reset();
      continue;
    }
    hit.path = note.text(0);
    hit.title = note.text(1);
    note.reset();
    std::int64_t shown = c.rowid;
    std::int64_t first = (c.rowid >> kPassageBits) << kPassageBits;
    own_text.bind(1, "{heading body} : (" + c.expr + ")").bind(2, first).bind(3, first | kMaxPassages);
    if (own_text.step()) shown = own_text.int64(0);
    own_text.reset();
    passage.bind(1, c.expr).bind(2, shown);
    if (passage.step()) {
      hit.heading = passage.text(0);
      hit.line = static_cast<int>(passage.int64(1));
      hit.snippet = passage.text(2).empty() ? hit.heading : make_snippet(passage.text(3));
    }
    passage.reset();
    hit.score = c.score;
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

Result<std::vector<SearchHit>> NoteIndex::search(std::string_view query, int limit) {
  auto refreshed = refresh();
  if (!refreshed) return Error{refreshed.error()};
  try {
    try {
      return search_once(query, limit);
    } catch (const DbError& e) {
      if (!is_damage(e.code)) throw;
      rebuild_file();
      refresh_once();
      return search_once(query, limit);
    }
  } catch (const DbError& e) {
    return Error{"The search failed: " + e.text + "."};
  } catch (const ForeignIndex&) {
    return Error{"The search index can't be opened: it belongs to another program."};
  }
}

Result<std::vector<ListedNote>> NoteIndex::list(std::string_view folder) {
  auto refreshed = refresh();
  if (!refreshed) return Error{refreshed.error()};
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
