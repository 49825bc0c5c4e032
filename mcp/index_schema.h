#pragma once
// The index file's tables, and the check that a file is an index this build made for this
// notes folder.
#include <string>
#include <string_view>
#include <vector>

#include "mcp/sqlite_db.h"

namespace kavro::mcp {

// Thrown when a file holds tables, a format or a folder other than ours.
struct ForeignIndex {};

// Stored under "format" in `meta`; a new one whenever the tables or their meaning change.
constexpr std::string_view kIndexFormat = "kavro-notes-index 8";

// The CREATE statements, in the order of their names, as SQLite keeps them.
const std::vector<std::string>& index_schema();

// Whether what a file holds is our index of `folder`: the CREATE statements read back in the
// order of their names, and its stored format and folder.
bool is_our_index(const std::vector<std::string>& found, std::string_view format, std::string_view folder,
                  std::string_view expected_folder);

// Creates the tables in an empty file and checks the file; true when the file held no tables
// when first looked at (even if another process made them while this one waited).
// Throws ForeignIndex for a file that is not our index of `folder`, DbError for SQLite's errors.
bool prepare_schema(Database& db, std::string_view folder);

}  // namespace kavro::mcp
