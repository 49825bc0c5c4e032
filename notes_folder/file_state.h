#pragma once
// What the host reports of a note file so that a later write can tell whether anyone changed
// it since: size, modification and change times in nanoseconds, and the inode number.
#include <sys/stat.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "notes_folder/result.h"

namespace kavro {

struct FileState {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t ino = 0;

  bool operator==(const FileState&) const = default;
};

FileState file_state_of(const struct stat& st);

// True when a file now at `now` still holds the text read at `known`. Two writes in one tick
// of the file system's clock can leave size, times and inode alike, so a file modified at or
// after `recent_after_ns` never counts as unchanged.
bool unchanged_since(const FileState& known, const FileState& now, std::int64_t recent_after_ns);

// {"size": number, "mtimeNs", "ctimeNs", "ino": decimal strings}. Nanosecond times and
// 64-bit inode numbers do not fit a JavaScript number, so they travel as text.
nlohmann::json to_json(const FileState& state);
void append_json(std::string& out, const FileState& state);

// The inverse of to_json; the error names what is wrong with the value.
Result<FileState> file_state_from_json(const nlohmann::json& value);

}  // namespace kavro
