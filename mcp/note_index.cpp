#include "mcp/note_index.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_set>

#include "mcp/fts_query.h"
#include "mcp/hit_ranking.h"
#include "mcp/index_schema.h"
#include "mcp/snippet.h"
#include "notes_folder/data_folder.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;

// A first build of a large folder holds the lock for seconds; others wait for it.
constexpr int kBusyWaitMs = 120'000;
// Switching to WAL: tries, and the pause between them.
constexpr int kWalAttempts = 100;
constexpr auto kWalRetryPause = std::chrono::milliseconds(20);
// SQLite steps between looks at a search's cancel flag, and hits between looks while ranking.
constexpr int kCancelCheckSteps = 2000;
constexpr std::size_t kCancelCheckHits = 256;
// How far a hit matching only some words ranks below the last hit matching them all.
constexpr double kBelowAllWords = 1e-9;

bool is_damage(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT; }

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

// A cancelled search stops inside SQLite too, not only between hits.
class Interrupt {
 public:
  Interrupt(sqlite3* db, const std::atomic<bool>* flag) : db_(db) {
    if (flag)
      sqlite3_progress_handler(
          db_, kCancelCheckSteps, [](void* f) { return static_cast<const std::atomic<bool>*>(f)->load() ? 1 : 0; },
          const_cast<std::atomic<bool>*>(flag));
  }
  ~Interrupt() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

 private:
  sqlite3* db_;
};

// One snapshot for a whole search; alone, each statement would take and drop its own.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db) : db_(db.get()) { db.exec("BEGIN"); }
  ~ReadTransaction() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
};

bool wanted_note(const SearchOptions& options, std::string_view prefix, std::string_view path, std::int64_t mtime_ns) {
  std::int64_t ms = mtime_ns / 1'000'000;
  return path.substr(0, prefix.size()) == prefix && (!options.modified_after_ms || ms >= *options.modified_after_ms) &&
         (!options.modified_before_ms || ms < *options.modified_before_ms);
}

// A note picked for the hits: its ranked passage and where its passages lie.
struct Candidate {
  std::int64_t rowid;
  double score;
  std::int64_t first, count;
  std::string path, title;
};

}  // namespace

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

template <class Work>
auto NoteIndex::guarded(std::string_view failure, Work&& work) -> Result<decltype(work(false))> {
  try {
    try {
      return work(false);
    } catch (const DbError& e) {
      if (!is_damage(e.code)) throw;
    } catch (const ForeignIndex&) {
    }
    rebuild_file();
    return work(true);
  } catch (const DbError& e) {
    if (e.code == SQLITE_INTERRUPT) return Error{"The search was cancelled."};
    return Error{std::string(failure) + e.text + "."};
  } catch (const ForeignIndex&) {
    return Error{"The search index can't be opened: it belongs to another program."};
  }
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
  // A damaged or foreign file is replaced: rebuild_file() connects again.
  auto opened = index.guarded("The search index can't be opened: ", [&](bool rebuilt) {
    if (!rebuilt) index.connect();
    return true;
  });
  if (!opened) return Error{opened.error()};
  return index;
}

void NoteIndex::connect() {
  tokenizer_.reset();
  db_ = Database(index_file_.empty() ? std::string(":memory:") : index_file_.string());
  sqlite3_busy_timeout(db_.get(), kBusyWaitMs);
  if (int rc = register_mark_tokenizer(db_.get()); rc != SQLITE_OK) throw_db_error(db_.get(), rc);
  tokenizer_ = TextTokenizer::create(db_.get());
  if (!tokenizer_) throw DbError{SQLITE_ERROR, "the text tokenizer is missing"};
  db_.exec(
      "PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536; PRAGMA mmap_size=1073741824");
  // A new index is built with a rollback journal, which writes the pages once; WAL, which lets
  // readers run beside a writer, is switched on when the first build is done.
  fresh_ = prepare_schema(db_, folder_key_);
  if (!fresh_) use_wal();
}

void NoteIndex::use_wal() {
  // Switching needs the file to itself, and SQLite answers "busy" at once, without waiting,
  // when another run holds it: retry a while, and go on without WAL if it stays taken.
  for (int attempt = 0; attempt < kWalAttempts; ++attempt) {
    try {
      Statement mode(db_.get(), "PRAGMA journal_mode=WAL");
      if (mode.step() && (mode.text(0) == "wal" || mode.text(0) == "memory")) return;
    } catch (const DbError& e) {
      if (e.code != SQLITE_BUSY && e.code != SQLITE_LOCKED) throw;
    }
    std::this_thread::sleep_for(kWalRetryPause);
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

RefreshStats NoteIndex::refresh_once() {
  RefreshStats stats = refresh_index(db_, notes_dir_, fresh_);
  if (fresh_) {
    fresh_ = false;
    use_wal();
  }
  return stats;
}

std::vector<SearchHit> NoteIndex::search_once(std::string_view query, int limit, const SearchOptions& options) {
  Interrupt interrupt(db_.get(), options.cancelled);
  std::string prefix = options.folder.empty() ? "" : options.folder + "/";
  ReadTransaction reading(db_);
  std::vector<Candidate> picked;
  std::unordered_set<std::int64_t> notes_seen;
  Statement owner(db_.get(),
                  "SELECT id, first_passage, passages, path, title, mtime FROM notes "
                  "WHERE first_passage <= ?1 AND passages > 0 ORDER BY first_passage DESC LIMIT 1");
  // Notes whose passages match `expr`, best first, until `limit` notes are picked.
  auto collect = [&](const std::string& expr, bool below_previous) {
    if (expr.empty()) return;
    std::vector<RankedPassage> ranked;
    // Column weights: a word of the title counts most, then one of a heading, then the body's.
    Statement q(db_.get(),
                "SELECT rowid, kavro_rank(passages, 10.0, 4.0, 1.0, 0.0, ?2) FROM passages WHERE passages MATCH ?1");
    RankLater later;
    q.bind(1, expr).bind_pointer(2, &later, kRankLaterType);
    while (q.step()) ranked.push_back({q.real(1), q.int64(0)});
    if (later.rows >= 0) {
      double rarity = phrase_rarity(later.rows, static_cast<long long>(ranked.size()));
      for (RankedPassage& r : ranked) r.rank = -phrase_part(rarity, r.rank);
    }
    BestFirst order(std::move(ranked), static_cast<std::size_t>(limit));
    while (!order.done() && static_cast<int>(picked.size()) < limit) {
      if (order.taken() % kCancelCheckHits == 0 && options.cancelled && options.cancelled->load())
        throw DbError{SQLITE_INTERRUPT, "interrupted"};
      const RankedPassage& passage = order.next();
      owner.bind(1, passage.rowid);
      bool owned = owner.step() && passage.rowid < owner.int64(1) + owner.int64(2);
      if (owned && wanted_note(options, prefix, owner.text(3), owner.int64(5)) &&
          notes_seen.insert(owner.int64(0)).second) {
        double score = -passage.rank;
        // Hits that match only some words rank below every hit that matches them all.
        if (below_previous && !picked.empty()) score = std::min(score, picked.back().score - kBelowAllWords);
        picked.push_back({passage.rowid, score, owner.int64(1), owner.int64(2), std::string(owner.text(3)),
                          std::string(owner.text(4))});
      }
      owner.reset();
    }
  };
  collect(fts_expression(query, false), false);
  // Then notes that hold only some of the words, or the pieces of a word apart.
  if (static_cast<int>(picked.size()) < limit) {
    std::string any = fts_expression(query, true);
    if (any.find(" OR ") != std::string::npos) collect(any, true);
  }

  QueryWords words(tokenizer_->tokens(query, true), last_is_prefix(query));
  std::vector<SearchHit> hits;
  Statement passages(db_.get(),
                     "SELECT rowid, heading, line, body, heading_line FROM passages WHERE rowid BETWEEN ?1 AND ?2");
  for (const Candidate& c : picked) {
    SearchHit hit;
    hit.path = c.path;
    hit.title = c.title;
    hit.score = c.score;
    std::optional<PassageMatch> best;
    bool best_is_ranked = false;
    std::string best_body;
    int best_line = 0, best_heading_line = 0;
    passages.bind(1, c.first).bind(2, c.first + c.count - 1);
    while (passages.step()) {
      std::string_view heading = passages.text(1), body = passages.text(3);
      PassageMatch match =
          match_passage(words, tokenizer_->tokens(heading, false), tokenizer_->tokens(body, false), body);
      bool ranked = passages.int64(0) == c.rowid;
      if (!best || shows_better(match, ranked, *best, best_is_ranked)) {
        best = match;
        best_is_ranked = ranked;
        hit.heading = heading;
        best_line = static_cast<int>(passages.int64(2));
        best_heading_line = static_cast<int>(passages.int64(4));
        best_body = body;
      }
    }
    passages.reset();
    PassageMatch shown = best.value_or(PassageMatch{});
    hit.line = hit_line(best_line, best_heading_line, shown);
    if (best_body.empty()) {
      hit.snippet = make_snippet(hit.heading);
    } else {
      if (shown.first_match >= 0) best_body.insert(static_cast<std::size_t>(shown.first_match), 1, kMatchMark);
      hit.snippet = make_snippet(best_body);
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

Result<RefreshStats> NoteIndex::refresh() {
  std::error_code ec;
  if (!fs::is_directory(notes_dir_, ec)) return Error{"The notes folder " + notes_dir_.string() + " doesn't exist."};
  return guarded("The search index can't be updated: ", [&](bool rebuilt) {
    RefreshStats stats = refresh_once();
    stats.rebuilt = rebuilt;
    return stats;
  });
}

Result<std::vector<SearchHit>> NoteIndex::search(std::string_view query, int limit, const SearchOptions& options) {
  if (options.refresh) {
    auto refreshed = refresh();
    if (!refreshed) return Error{refreshed.error()};
  }
  return guarded("The search failed: ", [&](bool rebuilt) {
    if (rebuilt) refresh_once();
    return search_once(query, limit, options);
  });
}

Result<std::vector<ListedNote>> NoteIndex::list(std::string_view folder, bool refresh_first) {
  if (refresh_first) {
    auto refreshed = refresh();
    if (!refreshed) return Error{refreshed.error()};
  }
  std::string prefix = folder.empty() ? "" : std::string(folder) + "/";
  auto listed = guarded("The notes can't be listed: ", [&](bool rebuilt) {
    if (rebuilt) refresh_once();
    std::vector<ListedNote> notes;
    Statement q(db_.get(), "SELECT path, title, mtime FROM notes WHERE indexed = 1");
    while (q.step()) {
      std::string_view path = q.text(0);
      if (!prefix.empty() && path.substr(0, prefix.size()) != prefix) continue;
      notes.push_back({std::string(path), std::string(q.text(1)), q.int64(2) / 1'000'000});
    }
    return notes;
  });
  if (!listed) return listed;
  std::vector<ListedNote> notes = std::move(listed).value();
  std::sort(notes.begin(), notes.end(), [](const ListedNote& a, const ListedNote& b) {
    return a.modified_ms != b.modified_ms ? a.modified_ms > b.modified_ms : a.path < b.path;
  });
  return notes;
}

}  // namespace kavro::mcp
