#pragma once
// Which names and relative paths belong to the notes: one rule for the host's listing and
// writes and for kavro-mcp's walk, watcher and tools.
#include <filesystem>
#include <string_view>

#include "notes_folder/result.h"

namespace kavro {

// True when `rel` is a relative note path that stays inside the notes folder: not empty, no
// leading "/" or "\", no control characters, no empty, "." or ".." component.
bool is_safe_rel(std::string_view rel);

// True when `rel` is safe and names a place the listing walks: no component starts with "."
// and no folder is one the walk skips ("node_modules"). Only such paths are written or deleted,
// so a page can never reach .git/config or the like.
bool is_listable_rel(std::string_view rel);

// True for a name the walk takes, file or folder: not empty, not hidden (leading "."), valid
// UTF-8 and without a backslash. A listed path turns a backslash into "/" and a name that is
// not UTF-8 into U+FFFD, so such a name could never be named again by its path.
bool is_listed_name(std::string_view name);

// True for a folder name the walk goes into: a listed name other than "node_modules".
bool is_walked_folder_name(std::string_view name);

// True when the text after the last dot of `file_name` is exactly "md", "markdown" or "mdown".
bool has_note_extension(std::string_view file_name);

// True when `text` holds a bidirectional embedding, override or isolate control
// (U+202A..U+202E, U+2066..U+2069).
bool has_bidi_control(std::string_view text);

// Whether `rel` may be written or be a rename's target: listable, and without bidi controls
// unless a file already has that name. Error: "Invalid note path".
Result<void> check_note_target(const std::filesystem::path& notes_dir, std::string_view rel);

}  // namespace kavro
