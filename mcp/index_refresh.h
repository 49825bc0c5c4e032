#pragma once
// Brings an index's tables up to date with its notes folder: walks the folder against the
// listing the last walk left, and reads only new and changed notes.
#include <filesystem>
#include <string>

#include "mcp/sqlite_db.h"

namespace kavro::mcp {

struct RefreshStats {
  int read = 0;     // note files opened and read
  int removed = 0;  // notes gone from the folder
  bool rebuilt = false;
};

// A file modified this recently may change again within the file system's timestamp tick
// without its size or times changing; it is read again on the next run.
constexpr std::int64_t kRacyWindowNs = 2'000'000'000;

// `dir`'s real path; its absolute path when it has none.
std::string real_or_absolute(const std::filesystem::path& dir);

// One refresh in one write transaction of `db`, whose tables index_schema() made. `first_build`:
// the index is being built from nothing, which merges its segments only when they pile up.
// Throws DbError.
RefreshStats refresh_index(Database& db, const std::filesystem::path& notes_dir, bool first_build);

}  // namespace kavro::mcp
