#include "mcp/listing_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcp/entry_stat.h"
#include "mcp/listing_format.h"
#include "mcp/note_walk.h"
#include "notes_folder/unique_fd.h"

namespace kavro::mcp {
namespace {

using listing_format::directly_in;
using listing_format::kMaxEntryBytes;
using listing_format::Reader;

// A folder with this many entries of its own is opened, and they are looked up by name from
// it: shorter lookups pay for the open and the close.
constexpr std::uint32_t kOpenFrom = 4;
// Folders held open at once, however deep the folder goes.
constexpr std::size_t kMaxOpen = 32;
// Bytes of the stored listing read at a time.
constexpr std::size_t kWindowBytes = std::size_t{64} << 10;

struct FolderId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FolderId&) const = default;
};

// Checks entries in walk order against what a stat finds. A folder's own entries are looked up
// from the nearest folder above them that was opened; an entry whose folder the checker has not
// met (the first of a run that starts inside the listing) by its whole path.
class EntryCheck {
 public:
  // `validate`: also refuse entries that no walk wrote, from the notes folder itself down.
  EntryCheck(int root_fd, const std::string& root_real, bool validate)
      : root_fd_(root_fd), root_real_(root_real), validate_(validate) {}
  ~EntryCheck() {
    for (const Frame& f : frames_)
      if (f.fd >= 0) close(f.fd);
  }
  EntryCheck(const EntryCheck&) = delete;
  EntryCheck& operator=(const EntryCheck&) = delete;

  // False at the first entry that differs from the folder, or that no walk wrote.
  bool check(const ListingEntry& e) {
    while (!frames_.empty() && frames_.back().notes == 0 && frames_.back().folders == 0) pop();
    int base = root_fd_;
    std::size_t skip = 0;
    if (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.notes > 0 ? e.folder : !e.folder) return false;
      --(f.notes > 0 ? f.notes : f.folders);
      if (validate_ && !directly_in(std::string_view(path_).substr(0, f.path_length), e.path)) return false;
      base = f.base;
      skip = f.skip;
    } else if (validate_ && (met_root_ || !e.folder || !e.path.empty())) {
      return false;
    }
    met_root_ = true;
    // Stored paths end in a NUL, so they serve as C strings as they are.
    const char* name = e.path.empty() ? "." : e.path.data() + skip;
    struct stat st;
    if (!e.folder) {
      EntryStat s = EntryStat::of(stat_inside(base, name, root_real_, e.path, st), st);
      return e.trusted && s.kind == EntryStat::kNoteKind && s.size == e.size && s.mtime_ns == e.mtime_ns &&
             s.ctime_ns == e.ctime_ns && static_cast<std::uint64_t>(s.ino) == e.inode;
    }
    if (!e.trusted) return false;
    int fd = -1;
    if (e.notes + e.folders >= kOpenFrom && open_ < kMaxOpen)
      // A link does not open as a folder here; it is resolved and checked by path instead.
      fd = openat(base, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool found = fd >= 0 ? fstat(fd, &st) == 0 : stat_inside(base, name, root_real_, e.path, st);
    EntryStat s = EntryStat::of(found, st);
    if (fd >= 0) ++open_;
    frames_.push_back({e.notes, e.folders, e.path.size(), fd, fd >= 0 ? fd : base,
                       fd < 0           ? skip
                       : e.path.empty() ? 0
                                        : e.path.size() + 1});
    if (s.kind != EntryStat::kFolderKind || s.mtime_ns != e.mtime_ns) return false;
    folders_.push_back({s.dev, s.ino});
    if (validate_) path_.assign(e.path);
    return true;
  }

  // Validating: the notes folder and everything its entries promised were met.
  bool complete() const {
    return met_root_ &&
           std::all_of(frames_.begin(), frames_.end(), [](const Frame& f) { return f.notes == 0 && f.folders == 0; });
  }
  std::vector<FolderId>& folders() { return folders_; }

 private:
  struct Frame {
    std::uint32_t notes, folders;  // of its own entries, those still to come
    std::size_t path_length;       // of its path, a prefix of path_
    int fd;                        // the folder opened, or -1
    int base;                      // what its own entries are looked up from
    std::size_t skip;              // bytes of their paths that name `base`
  };

  void pop() {
    if (frames_.back().fd >= 0) {
      close(frames_.back().fd);
      --open_;
    }
    frames_.pop_back();
  }

  int root_fd_;
  const std::string& root_real_;
  bool validate_;
  bool met_root_ = false;
  std::vector<Frame> frames_;
  std::size_t open_ = 0;
  std::string path_;  // the path of the deepest folder met, when validating
  std::vector<FolderId> folders_;
};

// A walk meets a folder once, however many links lead to it: two listed folders that are one
// now mean the walk would list differently.
bool each_folder_once(std::vector<FolderId>& folders) {
  std::sort(folders.begin(), folders.end());
  return std::adjacent_find(folders.begin(), folders.end()) == folders.end();
}

// One core: the bytes a window at a time, each entry checked as it is read.
bool check_streamed(int root_fd, const std::string& root_real, std::size_t size, std::uint32_t count,
                    const ListingRead& read) {
  std::size_t capacity = std::min(size, kWindowBytes + kMaxEntryBytes);
  std::unique_ptr<char[]> window(new char[capacity]);
  std::size_t offset = 0;  // of the next byte to read
  Reader in{window.get(), window.get()};
  auto refill = [&] {
    std::size_t left = static_cast<std::size_t>(in.end - in.at);
    std::memmove(window.get(), in.at, left);
    std::size_t n = std::min(capacity - left, size - offset);
    read(offset, window.get() + left, n);
    offset += n;
    in = Reader{window.get(), window.get() + left + n};
  };
  refill();
  in.at += sizeof count;
  EntryCheck check(root_fd, root_real, true);
  ListingEntry e;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (static_cast<std::size_t>(in.end - in.at) < kMaxEntryBytes && offset < size) refill();
    if (!in.entry(e) || !check.check(e)) return false;
  }
  return in.at == in.end && offset == size && check.complete() && each_folder_once(check.folders());
}

// Several cores: the listing decoded, its runs checked side by side.
bool check_parallel(int root_fd, const std::string& root_real, std::size_t size, const ListingRead& read, int threads) {
  std::vector<char> bytes(size);
  read(0, bytes.data(), size);
  std::optional<Listing> listing = Listing::decode(std::move(bytes));
  if (!listing || listing->entries().empty()) return false;
  const std::vector<ListingEntry>& entries = listing->entries();
  std::atomic<bool> differs{false};
  std::mutex merging;
  std::vector<FolderId> folders;
  for_each_run(entries, threads, [&](std::size_t begin, std::size_t end) {
    if (differs.load(std::memory_order_relaxed)) return;
    EntryCheck check(root_fd, root_real, false);
    for (std::size_t k = begin; k < end; ++k)
      if (!check.check(entries[k])) {
        differs = true;
        return;
      }
    std::lock_guard lock(merging);
    folders.insert(folders.end(), check.folders().begin(), check.folders().end());
  });
  return !differs && each_folder_once(folders);
}

}  // namespace

bool listing_unchanged(const std::filesystem::path& root, std::size_t size, const ListingRead& read) {
  std::uint32_t count = 0;
  if (size < sizeof count) return false;
  read(0, reinterpret_cast<char*>(&count), sizeof count);
  // A walk that met nothing has nothing to compare: the walk itself looks again.
  if (count == 0 || count > size) return false;
  char buf[PATH_MAX];
  if (!realpath(root.c_str(), buf)) return false;
  UniqueFd root_fd(open(buf, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return false;
  std::string root_real = buf;
  int threads = stat_threads(count);
  return threads > 1 ? check_parallel(root_fd.get(), root_real, size, read, threads)
                     : check_streamed(root_fd.get(), root_real, size, count, read);
}

}  // namespace kavro::mcp
