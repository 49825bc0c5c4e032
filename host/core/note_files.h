#pragma once
// Notes on disk: which relative paths are acceptable, the walk that finds every note, and the
// write/delete/rename operations behind the note commands.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "notes_folder/durable_write.h"
#include "notes_folder/file_state.h"
#include "notes_folder/path_rules.h"
#include "notes_folder/result.h"

namespace kavro {

struct NoteFile {
  std::string name;                   // file stem
  std::string path;                   // relative to the notes folder, "/" separators
  std::optional<std::string> folder;  // parent part of `path`; nothing at the top level
  std::string content;                // the whole file, valid UTF-8
  std::optional<FileState> state;     // the file as it was when `content` was read

  bool operator==(const NoteFile&) const = default;
};

// {"name", "path", "folder" (string or null), "content", and "state" when known}.
nlohmann::json to_json(const NoteFile& note);
nlohmann::json to_json(const std::vector<NoteFile>& notes);
// Moves the texts instead of copying them: a listing can hold the whole notes folder.
nlohmann::json to_json(std::vector<NoteFile>&& notes);

// Appends every note below `folder` (paths relative to `root`) in the order of the notes
// folder's walk (notes_folder/note_walk.h), leaving out unreadable files and files that are
// not UTF-8. Never fails.
void read_notes_into(const std::filesystem::path& root, const std::filesystem::path& folder,
                     std::vector<NoteFile>& out);

// Stable sort by `path` after full Unicode lower-casing, compared byte by byte.
void sort_notes(std::vector<NoteFile>& notes);

// Every note of `notes_dir`, sorted; empty when the folder is missing.
std::vector<NoteFile> list_notes(const std::filesystem::path& notes_dir);

// A path's state as the page holds it, and for a file this host wrote, the hash of the bytes
// written: a file changed too recently for its state to tell (see list_changed_notes) is then
// hashed instead of read and sent back.
struct KnownState {
  FileState state;
  std::optional<std::uint64_t> hash;

  KnownState(FileState s, std::optional<std::uint64_t> h = std::nullopt) : state(s), hash(h) {}  // NOLINT
  bool operator==(const KnownState&) const = default;
};

// What a page holds of a listing: each path it knows with the state its text was read or
// written at (nothing when it has no state for it).
using KnownStates = std::unordered_map<std::string, std::optional<KnownState>>;

// A known path where something other than a note file now stands (a folder of the same name):
// the note is not gone, only unable to be saved until the path is free again.
struct BlockedPath {
  std::string path;
  std::string reason;  // the error a save there gets

  bool operator==(const BlockedPath&) const = default;
};

// The notes that differ from what the page knows: `notes` holds the changed and new notes in
// full, sorted as list_notes sorts; `vanished` the known paths the walk no longer lists
// (deleted, renamed away, or now skipped), sorted by byte; `blocked` the known paths a folder
// took over, which are not in `vanished`. Known notes that did not change are left out: the
// page keeps their text.
struct ListingChange {
  std::vector<NoteFile> notes;
  std::vector<std::string> vanished;
  std::vector<BlockedPath> blocked;
  // Where the host keeps what its watcher saw: ask with it next time for the changes since.
  std::optional<std::string> cursor;
  // In a page: the path to start the next page after, while notes are left.
  std::optional<std::string> next;
  // In a page: how many of the walk's notes come up to where it ended, of how many.
  struct Progress {
    std::size_t seen = 0;
    std::size_t total = 0;
    bool operator==(const Progress&) const = default;
  };
  std::optional<Progress> progress;
  // From list_reported_changes: the folders looked at whole. Every note below one of them is
  // in `notes` unless the caller gave its state and the file still has it.
  std::vector<std::string> folders;

  bool operator==(const ListingChange&) const = default;
};

// A part of a changed listing: at most `limit` notes, those after the path `after` in the
// order of the paths lower-cased (ties by the path itself). Pages hold the notes in that order.
struct ListingPage {
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  std::optional<std::string> after;

  bool whole() const { return limit == std::numeric_limits<std::size_t>::max() && !after; }
};

// Walks the folder as list_notes does but reads only the files whose state differs from the
// known one (stat only for the rest). A write in the same clock tick as the one before can
// leave size and times unchanged, so files changed at or after `recent_after_ns` (the file
// system's clock, nanoseconds) are read whatever their state.
ListingChange list_changed_notes(const std::filesystem::path& notes_dir, const KnownStates& known,
                                 std::int64_t recent_after_ns, const ListingPage& page = {});

// As list_changed_notes, but looks only at `changed` (paths below the notes folder the
// watcher saw change: files or folders, present or gone) and at the known notes at or below
// them, and at known notes without a state; every other known note is taken as unchanged
// without a look. A path the watcher
// cannot vouch for (the folder itself, a symbolic link, a name that is not UTF-8) makes it
// walk the whole folder as list_changed_notes does.
ListingChange list_changed_notes_at(const std::filesystem::path& notes_dir, const KnownStates& known,
                                    const std::vector<std::string>& changed, std::int64_t recent_after_ns,
                                    const ListingPage& page = {});

// For a caller that names only some of the paths it holds in `given` (those it changed itself
// since its last listing, or holds no state for): looks at the paths the watcher saw change
// (`changed`) and at the given paths without a state, and nowhere else. `notes` holds the notes
// found there in full, except a given path whose file still has the given state; `vanished`
// each looked-at path where no note is now (gone, skipped, unreadable, or no note file): what
// the caller holds at or below it is gone; `folders` the folders walked whole; `blocked` the
// folders met that are named like a note, as a caller holding a note there must know. Not
// knowing what the caller holds, it says nothing of paths it did not look at. Nothing when
// the watcher's paths cannot be trusted (see list_changed_notes_at): the caller must then ask
// with every state it holds.
std::optional<ListingChange> list_reported_changes(const std::filesystem::path& notes_dir, const KnownStates& given,
                                                   const std::vector<std::string>& changed,
                                                   std::int64_t recent_after_ns);

// A listing must not take a missing notes folder for an empty one (an unmounted disk would
// look like every note deleted): this fails, with kNotesFolderUnavailable first, unless the
// notes folder is a folder that can be listed.
inline constexpr std::string_view kNotesFolderUnavailable = "Notes folder unavailable: ";
Result<void> check_notes_folder(const std::filesystem::path& notes_dir);

// Saves the note durably (see save_file) and returns the state of the file written. Errors:
// "Invalid note path", the notes folder unavailable, kChangedOnDisk or kAlreadyExists refusals,
// or the file error text. The notes folder itself is never created here.
Result<FileState> write_note(const std::filesystem::path& notes_dir, std::string_view rel, std::string_view content,
                             const SaveRequest& request = {});
// A missing note is not an error.
Result<void> delete_note(const std::filesystem::path& notes_dir, std::string_view rel);
// Never replaces an existing file: fails with "A note already exists at " + to.
// A missing source is not an error (the target's folders are still created). Returns the
// moved file's state as a listing would now report it, when there was a file to move.
Result<std::optional<FileState>> rename_note(const std::filesystem::path& notes_dir, std::string_view from,
                                             std::string_view to);
// A library folder's directory, with its missing parents; an existing one is not an error.
// Only a folder the listing walks into is made: "Invalid note path" otherwise.
Result<void> create_folder(const std::filesystem::path& notes_dir, std::string_view rel);
// Removes a library folder's directory when it is empty; one that holds anything is left.
Result<void> remove_empty_folder(const std::filesystem::path& notes_dir, std::string_view rel);

}  // namespace kavro
