#pragma once
// Reading and writing notes for AI clients, each path confined to the notes folder: the note
// rules of the app, Markdown only, nothing hidden, and no link that leads outside.
#include <filesystem>
#include <string>
#include <string_view>

#include "notes_folder/result.h"

namespace kavro::mcp {

// Errors name the path and say what is wrong with it.
Result<void> check_note_path(std::string_view rel);

// A folder below the notes folder as the app normalises it (trimmed, no outer or doubled "/"),
// "" for the notes folder itself; an error when it could hold no listed note.
Result<std::string> checked_folder(std::string_view folder);

Result<std::string> read_note_file(const std::filesystem::path& root, std::string_view rel);
// Never replaces an existing file, a link included.
Result<void> create_note_file(const std::filesystem::path& root, std::string_view rel, std::string_view content);
// Adds a line break first when the note does not end with one; creates a missing note.
Result<void> append_note_file(const std::filesystem::path& root, std::string_view rel, std::string_view text);

}  // namespace kavro::mcp
