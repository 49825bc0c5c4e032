#pragma once
// The full-text index of one notes folder: an SQLite FTS5 database of passages, refreshed
// from the folder by size, times and inode before every use.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/fts_tokenizer.h"
#include "mcp/index_refresh.h"
#include "mcp/sqlite_db.h"
#include "notes_folder/result.h"

namespace kavro::mcp {

struct SearchHit {
  std::string path;
  std::optional<int> line;
  std::string title;
  std::string heading;
  std::string snippet;
  double score = 0;
};

struct ListedNote {
  std::string path;
  std::string title;
  std::int64_t modified_ms = 0;
};

struct SearchOptions {
  std::string folder;  // only notes below it; "" for all
  std::optional<std::int64_t> modified_after_ms, modified_before_ms;
  const std::atomic<bool>* cancelled = nullptr;  // stops the search when it turns true
  bool refresh = true;                           // false when the caller knows the index is current
};

nlohmann::json to_json(const SearchHit& hit);
nlohmann::json to_json(const std::vector<SearchHit>& hits);  // {"results": [...]}

// <host data folder>/search/<hash of the folder's real path>.sqlite; nothing without HOME.
std::optional<std::filesystem::path> default_index_file(const std::filesystem::path& notes_dir);

class NoteIndex {
 public:
  // `index_file` empty: a private in-memory index. A damaged or foreign file is replaced.
  static Result<NoteIndex> open(const std::filesystem::path& notes_dir, const std::filesystem::path& index_file);

  // Brings the index up to date with the folder; reads only new and changed notes.
  Result<RefreshStats> refresh();
  // Refreshes, then ranks passages; one hit per note, best first.
  Result<std::vector<SearchHit>> search(std::string_view query, int limit, const SearchOptions& options = {});
  // Refreshes, then every note below `folder` ("" for all), newest first.
  Result<std::vector<ListedNote>> list(std::string_view folder, bool refresh = true);

 private:
  NoteIndex() = default;
  void connect();
  void rebuild_file();
  void use_wal();
  RefreshStats refresh_once();
  // Runs `work(false)`; when the file turns out damaged or foreign, builds it anew and runs
  // `work(true)`. SQLite's failures become one text, `failure` followed by the reason.
  template <class Work>
  auto guarded(std::string_view failure, Work&& work) -> Result<decltype(work(false))>;
  std::vector<SearchHit> search_once(std::string_view query, int limit, const SearchOptions& options);

  std::filesystem::path notes_dir_;
  std::filesystem::path index_file_;
  std::string folder_key_;
  bool fresh_ = false;  // built from nothing on this run
  Database db_;
  std::unique_ptr<TextTokenizer> tokenizer_;
};

}  // namespace kavro::mcp
