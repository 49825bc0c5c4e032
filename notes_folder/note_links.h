#pragma once
// Symbolic links below the notes folder, one rule for the host and kavro-mcp: a link is
// followed (listed, watched, read, written through) only when its real target lies inside the
// notes folder. A link that leads outside is passed over when reading, as if it were not there,
// and refused when writing, deleting or renaming: a cloned or synced folder may carry links
// that someone else planted.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "notes_folder/result.h"

namespace kavro {

// True when `real` is `root` or lies below it; both are real (resolved) paths.
bool is_within(std::string_view root, std::string_view real);

// The notes folder's real path; nothing when it cannot be resolved (missing, say).
std::optional<std::string> real_notes_dir(const std::filesystem::path& notes_dir);

// True when the link at `link` resolves to an existing entry inside `root_real`, in a place the
// listing itself walks (no hidden component, no node_modules).
bool link_leads_inside(const std::string& root_real, const std::filesystem::path& link);

// Ok when acting on `rel` (a safe relative path) reaches nothing outside the notes folder
// through a link: every folder of the path that exists resolves inside it, and, when
// `through_final`, so does the final entry if it is a link (a write would follow it; a delete
// or a rename moves the link itself). Error: "That path leads outside the notes folder: " + rel.
Result<void> check_stays_inside(const std::filesystem::path& notes_dir, std::string_view rel, bool through_final);

}  // namespace kavro
