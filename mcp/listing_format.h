#pragma once
// The stored form of a walk's listing, read by the walk that follows it and by the check that
// tells whether anything changed since.
//
// Layout, in walk order, native byte order (the file never leaves this machine): a u32 count of
// entries, then per entry a flags byte, for a note its size, change time and inode, for a folder
// its note and subfolder counts, the modification time, the path's length and the path with a
// NUL.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "mcp/note_walk.h"

namespace kavro::mcp::listing_format {

constexpr unsigned char kFolder = 1, kTrusted = 2;
// The most bytes one entry takes: its fixed fields, a path of PATH_MAX and the NUL.
constexpr std::size_t kMaxEntryBytes = 1 + 4 * sizeof(std::int64_t) + sizeof(std::uint32_t) + PATH_MAX + 1;

template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

struct Reader {
  const char* at;
  const char* end;

  template <typename T>
  bool get(T& value) {
    if (static_cast<std::size_t>(end - at) < sizeof value) return false;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return true;
  }
  // The entry at `at`; its path points into the bytes read.
  bool entry(ListingEntry& e) {
    unsigned char flags = 0;
    std::uint32_t length = 0;
    if (!get(flags)) return false;
    e.folder = flags & kFolder;
    e.trusted = flags & kTrusted;
    if (e.folder ? !(get(e.notes) && get(e.folders)) : !(get(e.size) && get(e.ctime_ns) && get(e.inode))) return false;
    if (!get(e.mtime_ns) || !get(length) || static_cast<std::size_t>(end - at) <= length || at[length] != '\0')
      return false;
    e.path = std::string_view(at, length);
    at += length + 1;
    return true;
  }
};

// True when `path` names an entry directly in the folder at `folder`, by a name a walk takes:
// so nothing stored can lead out of the notes folder.
inline bool directly_in(std::string_view folder, std::string_view path) {
  std::size_t skip = folder.empty() ? 0 : folder.size() + 1;
  return path.size() > skip && path.compare(0, folder.size(), folder) == 0 &&
         (folder.empty() || path[folder.size()] == '/') && path[skip] != '.' &&
         path.find('/', skip) == std::string_view::npos;
}

}  // namespace kavro::mcp::listing_format
