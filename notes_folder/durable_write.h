#pragma once
// Saving a note's file so that a crash or a full disk never leaves it cut: the new text goes to
// a temporary file in the same folder, is flushed, and is renamed over the old one.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "notes_folder/atomic_write.h"
#include "notes_folder/file_state.h"
#include "notes_folder/result.h"

namespace kavro {

// A refusal the page tells apart by its start: the file is not what the page last saw.
inline constexpr std::string_view kChangedOnDisk = "Changed on disk: ";
// A first write found a file already there (rename_note refuses with the same words).
inline constexpr std::string_view kAlreadyExists = "A note already exists at ";

struct SaveRequest {
  // Refuse unless the file is in exactly this state (it is missing when the page saw one).
  std::optional<FileState> expected;
  // Create the file only if nothing is there.
  bool exclusive = false;
  // Runs once `expected` has been checked, just before the new file takes the name: tests put
  // the write of a program that takes no lock there.
  std::function<void()> before_replace;
};

// Writes `content` to `file` (its folder exists). `rel` names it in refusals. Keeps the mode,
// owner, user.* attributes and access ACL of the file it replaces (where the new file cannot
// take them, the old one is written in place); a file with more than one hard link is written in place
// (space reserved first, so a full disk cannot cut it) to keep its links together. A link to a
// file is written through to its target only when that target is inside `notes_root`.
// With `expected`, a file another program changes while the new text is written is not replaced either.
// Returns the state of the file written.
Result<FileState> save_file(const std::filesystem::path& notes_root, const std::filesystem::path& file,
                            std::string_view rel, std::string_view content, const SaveRequest& request,
                            TempFile temp = TempFile::unnamed);

// Removes the temporary files a crashed save left below `notes_root`.
void sweep_save_temps(const std::filesystem::path& notes_root);

}  // namespace kavro
