#pragma once
// The tools AI clients call: search, read, list and recent notes, create and append to them.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mcp/note_index.h"
#include "mcp/note_watcher.h"

namespace kavro::mcp {

class NoteTools {
 public:
  // `index_file` nothing: a private in-memory index. With a `clock`, the index is refreshed
  // only after it tells of a change; without one, before every use.
  NoteTools(std::filesystem::path notes_dir, std::optional<std::filesystem::path> index_file,
            ChangeClock* clock = nullptr);
  ~NoteTools();

  // The `tools` array of tools/list: names, descriptions, JSON Schemas and hints.
  static const nlohmann::json& definitions();
  static bool exists(const std::string& name);
  // Tools that write notes; the server runs them one at a time, in the order they came.
  static bool writes(const std::string& name);

  // A CallToolResult. Bad arguments and failures are results with "isError": true. Safe to
  // call from several threads at once; `cancelled` stops a search that is no longer wanted.
  nlohmann::json call(const std::string& name, const nlohmann::json& arguments,
                      const std::atomic<bool>* cancelled = nullptr);

  // The current notes below `folder` ("" for all), newest first.
  Result<std::vector<ListedNote>> notes(std::string_view folder);
  // Ranked hits, as search_notes finds them.
  Result<std::vector<SearchHit>> search(std::string_view query, int limit, SearchOptions options);
  const std::filesystem::path& notes_dir() const { return notes_dir_; }

 private:
  class Lease;
  Result<Lease> lease();

  std::filesystem::path notes_dir_;
  std::optional<std::filesystem::path> index_file_;
  ChangeClock* clock_;
  std::mutex pool_mutex_;
  std::condition_variable pool_free_;
  std::vector<std::unique_ptr<NoteIndex>> idle_;
  int open_ = 0;
  int max_open_;
  std::mutex refresh_mutex_;
  std::optional<std::uint64_t> refreshed_at_;
};

inline constexpr std::size_t kMaxQueryChars = 1000;
inline constexpr std::size_t kMaxQueryWords = 32;

// Checks a search query as both modes need it: trimmed, at least 2 characters, and small
// enough to answer quickly. The error is one sentence.
Result<std::string> checked_query(std::string_view query);

}  // namespace kavro::mcp
