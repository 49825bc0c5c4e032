#pragma once
// Finds the notes of a folder without reading them: path, size and modification time only.
// Folders whose modification time is unchanged since the last walk are not listed again: their
// notes and subfolders come from that walk, so an unchanged folder costs one stat per entry.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavro::mcp {

struct NoteStat {
  std::string path;  // relative, "/"-separated
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  int known = -1;  // index into KnownTree::notes, -1 for a new note
};

struct FolderStat {
  std::string path;  // relative, "" for the notes folder itself
  std::int64_t mtime_ns = 0;
};

// What the last walk found. A trusted entry whose size and time are unchanged is not reported
// again; entries the walk does not meet stay unseen and are gone.
struct KnownTree {
  struct Note {
    std::string path;
    std::int64_t id = 0, size = 0, mtime_ns = 0;
    bool trusted = false, seen = false;
    std::int64_t first_passage = 0, passages = 0;  // the note's rowid range in the index
  };
  struct Folder {
    std::string path;
    std::int64_t mtime_ns = 0;
    bool trusted = false, seen = false;
    std::vector<int> subfolders, notes;
  };
  std::vector<Note> notes;
  std::vector<Folder> folders;

  void add_note(Note note);
  void add_folder(Folder folder);
  // Links notes and folders to their parents; call once after adding everything.
  void finish();
  int folder_index(std::string_view path) const;
  int note_index(std::string_view path);

 private:
  std::unordered_map<std::string_view, int> folder_by_path_;
  std::unordered_map<std::string_view, int> note_by_path_;  // built on first use
};

struct WalkResult {
  std::vector<NoteStat> changed;        // new notes and notes whose size or time differ
  std::vector<FolderStat> folders_changed;
  bool root_missing = false;
};

// The listing rules of the app: names starting with "." and "node_modules" folders skipped,
// extensions md/markdown/mdown only, links followed, each real folder walked once. Unlike the
// app's listing, nothing whose real path leaves the notes folder is taken, and names that are
// not UTF-8 are skipped (they could not be named again by their path). Marks what it meets in
// `known` as seen.
WalkResult walk_notes(const std::filesystem::path& root, KnownTree& known);

// True when `real` is `root` or lies below it; both are real (resolved) paths.
bool is_within(const std::string& root, const std::string& real);

}  // namespace kavro::mcp
