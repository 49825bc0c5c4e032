#pragma once
// Start-up preparation of the notes folder: create it, and greet an empty one with a note.
#include <filesystem>
#include <string_view>

namespace kavro {

inline constexpr std::string_view kWelcomeNoteName = "Welcome to Kavro.md";

// The welcome note's exact bytes (UTF-8, ends with a line feed).
std::string_view welcome_note_text();

// Creates `dir` with its ancestors and writes the welcome note when its top level holds no
// Markdown file or folder. Every failure is silent: start-up goes on regardless. (Temporary
// files left by a crashed save are swept by the folder watcher's thread as it starts: a large
// folder takes a while to walk, and the window should not wait for it.)
void prepare_notes_folder(const std::filesystem::path& dir);

// The same for the folder load_notes_dir() resolves; called once at start-up.
void prepare_notes_folder();

}  // namespace kavro
