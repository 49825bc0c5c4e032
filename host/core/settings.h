#pragma once
// Which folder holds the notes, and the small settings file that remembers the user's choice.
#include <filesystem>
#include <optional>

#include "host/core/result.h"

namespace kavro {

// $HOME + "/Library/Application Support/com.kavro.app/kavro-settings.json", joined as plain
// text; nothing when HOME is not set.
std::optional<std::filesystem::path> settings_path();

// The folder holding the settings file (the host's data folder); nothing without HOME.
std::optional<std::filesystem::path> host_data_dir();

// The notes folder: the settings file's non-blank "notesDir" (untrimmed), else
// KAVRO_NOTES_DIR, else $HOME/Kavro, else the relative path "Kavro". Never fails and caches
// nothing, so every caller sees the latest choice.
std::filesystem::path load_notes_dir();

// Replaces the settings file with {"notesDir": dir} in its three-line form. Written through a
// temporary file in the same folder and renamed, so a concurrent reader never sees half a file.
// Errors: "Could not find your home folder", or the file error text.
Result<void> save_notes_dir(const std::filesystem::path& dir);

}  // namespace kavro
