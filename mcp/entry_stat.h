#pragma once
// What a stat of a listed folder or note tells the walk, by the notes folder's rule for links.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::mcp {

// Stats `name` (relative to `dir_fd`), the entry at `rel` below the notes folder `root_real`:
// a link is followed only when its real target lies inside the notes folder.
bool stat_inside(int dir_fd, const char* name, const std::string& root_real, std::string_view rel, struct stat& st);

struct EntryStat {
  enum Kind : unsigned char { kMissing, kFolderKind, kNoteKind, kOther } kind = kMissing;
  std::int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
  dev_t dev = 0;
  ino_t ino = 0;

  static EntryStat of(bool ok, const struct stat& st);
};

}  // namespace kavro::mcp
