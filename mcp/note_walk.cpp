#include "mcp/note_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "mcp/entry_stat.h"
#include "mcp/listing_format.h"
#include "notes_folder/note_walk.h"
#include "notes_folder/path_rules.h"

namespace kavro::mcp {
namespace {

using listing_format::directly_in;
using listing_format::kFolder;
using listing_format::kTrusted;
using listing_format::put;
using listing_format::Reader;

// Reads one folder and all below it; false when the bytes do not hold one. The notes folder
// itself is the one at depth 0, with the path "".
bool read_folder(Reader& in, std::vector<ListingEntry>& out, int depth, std::string_view parent) {
  std::size_t me = out.size();
  if (depth > PATH_MAX || !in.entry(out.emplace_back()) || !out[me].folder) return false;
  if (depth == 0 ? !out[me].path.empty() : !directly_in(parent, out[me].path)) return false;
  for (std::uint32_t k = 0; k < out[me].notes; ++k)
    if (!in.entry(out.emplace_back()) || out.back().folder || !directly_in(out[me].path, out.back().path)) return false;
  for (std::uint32_t k = 0; k < out[me].folders; ++k)
    if (!read_folder(in, out, depth + 1, out[me].path)) return false;
  out[me].end = static_cast<std::uint32_t>(out.size());
  return true;
}

const char* at(std::string_view rel, const std::string& owned) { return rel.empty() ? "." : owned.c_str(); }

// Stats of every entry of the last listing, on all the cores the process may use: on an
// unchanged folder those stats are nearly all the walk costs, and most of a stat is the lookup
// of its path. So a folder with more than a few entries below it is opened, and what lies below
// is looked up from there, by its name or a short path, not component by component from the
// notes folder.
std::vector<EntryStat> stat_listing(int root_fd, const std::string& root_real, const std::vector<ListingEntry>& last) {
  // Entries below a folder from which opening it pays for the open and close.
  constexpr std::uint32_t kOpenFrom = 4;
  // Folders held open at once by one thread, however deep the folder goes.
  constexpr std::size_t kMaxOpen = 32;
  std::vector<EntryStat> out(last.size());
  // The entries [begin, end), which start at a folder and hold whole folders but perhaps the
  // last, whose subfolders may lie beyond `end`.
  auto stat_run = [&](std::size_t begin, std::size_t end) {
    struct Open {
      int fd;
      std::size_t end;   // past the folder's last descendant
      std::size_t skip;  // bytes of a path below it that name the folder
    };
    std::vector<Open> open;
    struct stat st;
    for (std::size_t k = begin; k < end; ++k) {
      while (!open.empty() && k >= open.back().end) {
        close(open.back().fd);
        open.pop_back();
      }
      const ListingEntry& e = last[k];
      int base = open.empty() ? root_fd : open.back().fd;
      std::size_t skip = open.empty() ? 0 : open.back().skip;
      // Stored paths end in a NUL, so they serve as C strings as they are.
      const char* name = e.path.empty() ? "." : e.path.data() + skip;
      if (e.folder && e.end - k > kOpenFrom && open.size() < kMaxOpen) {
        // A link does not open as a folder here; it is resolved and checked by path instead.
        int fd = openat(base, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
          out[k] = EntryStat::of(fstat(fd, &st) == 0, st);
          open.push_back({fd, e.end, e.path.empty() ? 0 : e.path.size() + 1});
          continue;
        }
      }
      out[k] = EntryStat::of(stat_inside(base, name, root_real, e.path, st), st);
    }
    for (const Open& o : open) close(o.fd);
  };
  int threads = stat_threads(last.size());
  if (threads <= 1)
    stat_run(0, last.size());
  else
    for_each_run(last, threads, stat_run);
  return out;
}

struct Walker {
  int root_fd = -1;
  std::string root_real;
  const std::vector<ListingEntry>& last;
  std::vector<EntryStat> stats;  // of `last`, by index
  std::vector<char> met_last;    // entries of `last` met again
  FolderOnce seen;
  WalkResult result;

  explicit Walker(const std::vector<ListingEntry>& listing) : last(listing), met_last(listing.size(), 0) {}

  void meet(const ListingEntry& e) { result.met.push_back(e); }
  // Notes met since the folder entry at `me`, which they follow.
  std::uint32_t notes_since(std::size_t me) const { return static_cast<std::uint32_t>(result.met.size() - me - 1); }

  std::string_view own(std::string path) { return result.paths.emplace_back(std::move(path)); }

  // `index` is the entry in `last`, -1 for a note it lacks.
  void note(int index, std::string_view rel, const EntryStat& st) {
    ListingEntry e;
    e.path = rel;
    e.size = st.size;
    e.mtime_ns = st.mtime_ns;
    e.ctime_ns = st.ctime_ns;
    e.inode = static_cast<std::uint64_t>(st.ino);
    if (index >= 0) {
      met_last[static_cast<std::size_t>(index)] = 1;
      const ListingEntry& was = last[static_cast<std::size_t>(index)];
      e.trusted = was.trusted && was.size == st.size && was.mtime_ns == st.mtime_ns && was.ctime_ns == st.ctime_ns &&
                  was.inode == e.inode;
    }
    e.restamp = !e.trusted;
    if (e.restamp) result.changed.push_back({std::string(rel), st.size, st.mtime_ns, st.ctime_ns, result.met.size()});
    meet(e);
  }

  // Walks the folder at `rel`, entry `index` of `last` (-1 when it lacks it); false when it is
  // not a folder or was walked already.
  bool walk(std::string_view rel, int index, const EntryStat& st) {
    if (st.kind != EntryStat::kFolderKind || !seen.first_visit(st.dev, st.ino)) return false;
    std::size_t me = result.met.size();
    ListingEntry self;
    self.path = rel;
    self.mtime_ns = st.mtime_ns;
    self.folder = true;
    const ListingEntry* was = index >= 0 ? &last[static_cast<std::size_t>(index)] : nullptr;
    if (was) met_last[static_cast<std::size_t>(index)] = 1;
    bool settled = was && was->trusted && was->mtime_ns == st.mtime_ns;
    self.trusted = settled;
    self.restamp = !settled;
    meet(self);
    std::uint32_t notes = 0, folders = 0;
    if (settled) {
      auto first = static_cast<std::size_t>(index) + 1;
      for (std::size_t k = first; k < first + was->notes; ++k)
        if (stats[k].kind == EntryStat::kNoteKind) note(static_cast<int>(k), last[k].path, stats[k]);
      notes = notes_since(me);
      for (std::size_t k = first + was->notes; k < was->end; k = last[k].end)
        folders += walk(last[k].path, static_cast<int>(k), stats[k]);
    } else {
      ++result.folders_listed;
      folders = list(rel, was ? index : -1, me, notes);
    }
    result.met[me].notes = notes;
    result.met[me].folders = folders;
    return true;
  }

  // Lists the folder at `rel` entry by entry; returns how many subfolders it walked.
  std::uint32_t list(std::string_view rel, int index, std::size_t me, std::uint32_t& notes) {
    // What the last listing held directly in this folder, by path.
    std::unordered_map<std::string_view, int> known;
    if (index >= 0) {
      const ListingEntry& was = last[static_cast<std::size_t>(index)];
      auto first = static_cast<std::size_t>(index) + 1;
      for (std::size_t k = first; k < first + was.notes; ++k) known.emplace(last[k].path, static_cast<int>(k));
      for (std::size_t k = first + was.notes; k < was.end; k = last[k].end)
        known.emplace(last[k].path, static_cast<int>(k));
    }
    auto known_index = [&](const std::string& path) {
      auto it = known.find(path);
      return it == known.end() ? -1 : it->second;
    };
    std::string rel_owned(rel);
    int fd = openat(root_fd, at(rel, rel_owned), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      return 0;
    }
    std::vector<std::string> subfolders;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (!is_listed_name(name)) continue;
      unsigned char type = entry->d_type;
      if (type == DT_REG && !has_note_extension(name)) continue;
      std::string child = rel.empty() ? std::string(name) : rel_owned + "/" + std::string(name);
      if (type == DT_DIR) {
        if (is_walked_folder_name(name)) subfolders.push_back(std::move(child));
        continue;
      }
      struct stat st;
      if (!stat_inside(dirfd(dir), entry->d_name, root_real, child, st)) continue;
      if (S_ISDIR(st.st_mode)) {
        if (is_walked_folder_name(name)) subfolders.push_back(std::move(child));
      } else if (S_ISREG(st.st_mode) && has_note_extension(name)) {
        int k = known_index(child);
        if (k >= 0 && last[static_cast<std::size_t>(k)].folder) k = -1;
        note(k, k >= 0 ? last[static_cast<std::size_t>(k)].path : own(std::move(child)), EntryStat::of(true, st));
      }
    }
    closedir(dir);
    notes = notes_since(me);
    std::uint32_t walked = 0;
    for (std::string& sub : subfolders) {
      int k = known_index(sub);
      if (k >= 0 && !last[static_cast<std::size_t>(k)].folder) k = -1;
      if (k >= 0) {
        walked += walk(last[static_cast<std::size_t>(k)].path, k, stats[static_cast<std::size_t>(k)]);
        continue;
      }
      struct stat st;
      bool ok = stat_inside(root_fd, sub.c_str(), root_real, sub, st);
      walked += walk(own(std::move(sub)), -1, EntryStat::of(ok, st));
    }
    return walked;
  }
};

}  // namespace

int stat_threads(std::size_t entries) {
  cpu_set_t cpus;
  int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::max(1, std::min({cores, 8, static_cast<int>(entries / 512)}));
}

void for_each_run(const std::vector<ListingEntry>& last, int threads,
                  const std::function<void(std::size_t, std::size_t)>& work) {
  // Entries one thread takes at a time, at least.
  constexpr std::size_t kRunEntries = 256;
  // Runs of about kRunEntries: whole folders where they fit, else a folder and its own notes,
  // its subfolders in runs of their own.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t k = 0; k < last.size();) {
    std::size_t start = k;
    while (k < last.size() && last[k].end - start <= kRunEntries) k = last[k].end;
    if (k == start) k += 1 + last[k].notes;
    runs.emplace_back(start, k);
  }
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t r; (r = next.fetch_add(1)) < runs.size();) work(runs[r].first, runs[r].second);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}

std::optional<Listing> Listing::decode(std::vector<char> bytes) {
  Listing listing;
  std::size_t size = bytes.size();
  listing.bytes_ = std::move(bytes);
  Reader in{listing.bytes_.data(), listing.bytes_.data() + listing.bytes_.size()};
  std::uint32_t count = 0;
  if (!in.get(count) || count > size) return std::nullopt;
  listing.entries_.reserve(count);
  if (count > 0 && !read_folder(in, listing.entries_, 0, "")) return std::nullopt;
  if (in.at != in.end || listing.entries_.size() != count) return std::nullopt;
  return listing;
}

std::string Listing::encode(const std::vector<ListingEntry>& entries, std::int64_t now_ns, std::int64_t settle_ns) {
  std::string out;
  std::size_t bytes = sizeof(std::uint32_t);
  for (const ListingEntry& e : entries) bytes += 42 + e.path.size();
  out.reserve(bytes);
  put(out, std::uint32_t{0});
  std::uint32_t count = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const ListingEntry& e = entries[k];
    if (e.dropped) continue;
    ++count;
    bool trusted = e.restamp ? now_ns - e.mtime_ns > settle_ns : e.trusted;
    put(out, static_cast<unsigned char>((e.folder ? kFolder : 0) | (trusted ? kTrusted : 0)));
    if (e.folder) {
      std::uint32_t notes = 0;
      for (std::size_t n = k + 1; n <= k + e.notes; ++n) notes += !entries[n].dropped;
      put(out, notes);
      put(out, e.folders);
    } else {
      put(out, e.size);
      put(out, e.ctime_ns);
      put(out, e.inode);
    }
    put(out, e.mtime_ns);
    put(out, static_cast<std::uint32_t>(e.path.size()));
    out.append(e.path);
    out += '\0';
  }
  std::memcpy(out.data(), &count, sizeof count);
  return out;
}

WalkResult walk_notes(const std::filesystem::path& root, const Listing& last) {
  Walker walker(last.entries());
  char buf[PATH_MAX];
  if (!realpath(root.c_str(), buf) || (walker.root_fd = open(buf, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
    walker.result.root_missing = true;
  } else {
    walker.root_real = buf;
    walker.stats = stat_listing(walker.root_fd, walker.root_real, walker.last);
    walker.seen.reserve(walker.last.size() / 2 + 16);
    walker.result.met.reserve(walker.last.size() + 16);
    struct stat st;
    if (walker.last.empty()) {
      bool ok = fstat(walker.root_fd, &st) == 0;
      walker.walk("", -1, EntryStat::of(ok, st));
    } else {
      walker.walk("", 0, walker.stats[0]);
    }
    close(walker.root_fd);
  }
  for (std::size_t k = 0; k < walker.last.size(); ++k) {
    if (walker.met_last[k]) continue;
    if (walker.last[k].folder)
      walker.result.folders_gone = true;
    else
      walker.result.removed.push_back(walker.last[k].path);
  }
  return std::move(walker.result);
}

}  // namespace kavro::mcp
