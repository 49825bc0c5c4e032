#pragma once
// Finds the notes of a folder without reading them: path, size, modification and change time
// and inode only.
// Each walk leaves a listing of what it met, kept with the index. The next walk stats every
// entry of that listing up front, on all the cores it may use, and lists again only the folders
// whose modification time changed, so an unchanged folder costs one stat per entry. Whether a
// walk is needed at all is told by the lighter check of listing_check.h.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::mcp {

// One folder or note as a walk met it. A listing holds them in walk order: each folder, then
// its own notes, then its subfolders, each followed by what lies below it.
struct ListingEntry {
  std::string_view path;  // relative, "/"-separated; "" for the notes folder itself
  std::int64_t size = 0;  // notes only
  std::int64_t mtime_ns = 0;
  // Notes only: `cp -p`, `rsync -a` and `touch -r` keep size and modification time, but not
  // these.
  std::int64_t ctime_ns = 0;
  std::uint64_t inode = 0;
  bool folder = false;
  // Unchanged since a run that saw it settle; an entry that is not is looked at again.
  bool trusted = false;
  bool restamp = false;                  // found new or changed: trusted when stored only if it has settled
  bool dropped = false;                  // a note that could not be read, left out when stored
  std::uint32_t notes = 0, folders = 0;  // a folder's own notes and subfolders
  std::uint32_t end = 0;                 // decoded listings: the index past this folder's last descendant
};

class Listing {
 public:
  Listing() = default;
  // Nothing when `bytes` are not a listing that encode() wrote.
  static std::optional<Listing> decode(std::vector<char> bytes);
  // Entries of a walk, dropped notes left out; restamped ones are trusted when they were last
  // modified more than `settle_ns` before `now_ns`.
  static std::string encode(const std::vector<ListingEntry>& entries, std::int64_t now_ns, std::int64_t settle_ns);

  const std::vector<ListingEntry>& entries() const { return entries_; }

 private:
  std::vector<char> bytes_;  // the paths of entries_ point into it
  std::vector<ListingEntry> entries_;
};

struct NoteStat {
  std::string path;  // relative, "/"-separated
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::size_t entry = 0;  // index into WalkResult::met
};

// What a walk found against the listing of the one before. Paths of `met` and `removed` point
// into that listing or into `paths`: keep the listing alive while this is used.
struct WalkResult {
  std::vector<ListingEntry> met;  // the listing to keep for the next walk
  std::vector<NoteStat> changed;  // new notes and notes whose size, times or inode differ; `entry` only when kept
  std::vector<std::string_view> removed;  // notes of the listing not met again
  std::size_t folders_listed = 0;         // folders new or changed since the listing
  bool folders_gone = false;              // a folder of the listing was not met again
  bool root_missing = false;
  std::deque<std::string> paths;  // paths the listing did not hold

  bool unchanged() const { return changed.empty() && removed.empty() && folders_listed == 0 && !folders_gone; }
};

// Threads a pass over `entries` stats may use: the cores this process may run on, within bounds.
int stat_threads(std::size_t entries);

// Calls `work(begin, end)` on `threads` threads for runs of a decoded listing's entries: each
// starts at a folder and holds whole folders, but perhaps the last, whose subfolders lie in
// runs of their own. Runs are a few hundred entries long.
void for_each_run(const std::vector<ListingEntry>& last, int threads,
                  const std::function<void(std::size_t, std::size_t)>& work);

// The notes folder's walk (notes_folder/note_walk.h) kept incremental: the same names, links
// and once-per-folder rule, applied entry by entry so that unchanged folders are not listed
// again.
WalkResult walk_notes(const std::filesystem::path& root, const Listing& last);

}  // namespace kavro::mcp
