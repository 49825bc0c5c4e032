#pragma once
// Finds the notes of a folder without reading them: path, size and modification time only, so
// an unchanged folder costs one stat per note.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavro::mcp {

struct NoteStat {
  std::string path;  // relative, "/"-separated
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// The listing rules of the app: names starting with "." and "node_modules" folders skipped,
// extensions md/markdown/mdown only, links followed, each real folder walked once. Unlike the
// app's listing, nothing whose real path leaves the notes folder is taken, and names that are
// not UTF-8 are skipped (they could not be named again by their path).
std::vector<NoteStat> walk_notes(const std::filesystem::path& root);

// True when `real` is `root` or lies below it; both are real (resolved) paths.
bool is_within(const std::string& root, const std::string& real);

}  // namespace kavro::mcp
