#pragma once
// Which folder holds the notes, and the small settings file that remembers the user's choice.
#include <filesystem>
#include <optional>

#include "notes_folder/data_folder.h"
#include "notes_folder/result.h"

namespace kavro {

// The settings file in the settings folder (notes_folder/data_folder.h): on Linux
// $XDG_CONFIG_HOME/kavro/kavro-settings.json, on macOS in Application Support below HOME.
// Nothing when the environment gives no home for it.
std::optional<std::filesystem::path> settings_path();

// The notes folder: the settings file's non-blank "notesDir" (untrimmed), else
// KAVRO_NOTES_DIR, else $HOME/Kavro, else the relative path "Kavro". Never fails and caches
// nothing, so every caller sees the latest choice.
std::filesystem::path load_notes_dir();

// Replaces the settings file with {"notesDir": dir} in its three-line form. Written through a
// temporary file in the same folder and renamed, so a concurrent reader never sees half a file.
// Errors: "Could not find your home folder", or the file error text.
Result<void> save_notes_dir(const std::filesystem::path& dir);

}  // namespace kavro
