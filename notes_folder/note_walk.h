#pragma once
// The walk that finds the notes: names from path_rules.h, links by note_links.h, each real
// folder once so that link cycles end. The host's listing and kavro-mcp's watcher walk with
// it; kavro-mcp's incremental index walk applies the same three rules entry by entry.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>

namespace kavro {

// Remembers the folders a walk has entered, by device and inode, whatever path led there.
class FolderOnce {
 public:
  // True the first time the folder `st` describes is met.
  bool first_visit(const struct stat& st) { return first_visit(st.st_dev, st.st_ino); }
  bool first_visit(dev_t dev, ino_t ino) { return seen_.insert(Id{dev, ino}).second; }
  void reserve(std::size_t folders) { seen_.reserve(folders); }

 private:
  struct Id {
    dev_t dev;
    ino_t ino;
    bool operator==(const Id&) const = default;
  };
  struct IdHash {
    std::size_t operator()(const Id& id) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 31 + static_cast<std::uint64_t>(id.dev));
    }
  };
  std::unordered_set<Id, IdHash> seen_;
};

struct NoteWalkVisitor {
  // A folder the walk is about to list, `rel` "" for the notes folder; false keeps the walk
  // out of it. Optional.
  std::function<bool(const std::filesystem::path& dir, const std::string& rel)> folder;
  // An entry named like a note, in the order the file system lists them; it may still be
  // something other than a regular file (a FIFO, say), which the reader finds out.
  std::function<void(const std::filesystem::path& file, std::string rel, const std::string& rel_dir)> note;
};

// Walks `start` (the notes folder `root` or a folder below it) and everything below it that
// belongs to the notes, subfolders after the entries met before them. Nothing happens when
// `start` cannot be listed or, through a link, leads outside the notes folder or into a place
// the walk skips. `rel_start` is how `start` is named relative to `root` ("" for the root).
void walk_notes_folder(const std::filesystem::path& root, const std::filesystem::path& start,
                       const std::string& rel_start, const NoteWalkVisitor& visit);

}  // namespace kavro
