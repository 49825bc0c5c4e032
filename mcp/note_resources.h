#pragma once
// Notes as MCP resources: each note is kavro://note/<path>, its path percent-encoded; a file:
// URI of a note inside the notes folder names the same note.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "mcp/note_index.h"
#include "notes_folder/result.h"

namespace kavro::mcp {

inline constexpr const char* kNoteUriPrefix = "kavro://note/";

std::string note_uri(std::string_view rel);

// The note path a URI names; the error says why it names none.
Result<std::string> note_path_of_uri(std::string_view uri, const std::filesystem::path& notes_dir);

// One entry of resources/list.
nlohmann::json resource_of(const ListedNote& note);
// The resourceTemplates of resources/templates/list.
nlohmann::json resource_templates();

}  // namespace kavro::mcp
