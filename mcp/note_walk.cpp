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
#include <thread>
#include <unordered_set>
#include <utility>

#include "host/core/note_files.h"
#include "host/core/unicode_text.h"

namespace kavro::mcp {
namespace {

struct PairHash {
  std::size_t operator()(const std::pair<dev_t, ino_t>& p) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(p.second) * 31 + static_cast<std::uint64_t>(p.first));
  }
};

std::int64_t mtime_of(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string_view parent_of(std::string_view rel) {
  std::size_t cut = rel.rfind('/');
  return cut == std::string_view::npos ? std::string_view() : rel.substr(0, cut);
}

// Stats of every known folder and note, taken up front on all the cores the process may use:
// on an unchanged folder those stats are nearly all the walk costs.
struct Prefetched {
  std::vector<struct stat> folders, notes;
  std::vector<char> folder_ok, note_ok;

  void take(int root_fd, const KnownTree& known) {
    folders.resize(known.folders.size());
    folder_ok.assign(known.folders.size(), 0);
    notes.resize(known.notes.size());
    note_ok.assign(known.notes.size(), 0);
    std::size_t total = folders.size() + notes.size();
    auto work = [&](std::size_t k) {
      if (k < folders.size()) {
        const std::string& p = known.folders[k].path;
        folder_ok[k] = fstatat(root_fd, p.empty() ? "." : p.c_str(), &folders[k], 0) == 0;
      } else {
        std::size_t n = k - folders.size();
        note_ok[n] = fstatat(root_fd, known.notes[n].path.c_str(), &notes[n], 0) == 0;
      }
    };
    cpu_set_t cpus;
    int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    int threads = std::min({cores, 8, static_cast<int>(total / 512)});
    if (threads <= 1) {
      for (std::size_t k = 0; k < total; ++k) work(k);
      return;
    }
    std::atomic<std::size_t> next{0};
    auto run = [&] {
      for (std::size_t start; (start = next.fetch_add(256)) < total;)
        for (std::size_t k = start; k < std::min(total, start + 256); ++k) work(k);
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(run);
    run();
    for (std::thread& t : pool) t.join();
  }
};

struct Walker {
  int root_fd = -1;
  std::string root_real;
  KnownTree* known = nullptr;
  Prefetched pre;
  std::unordered_set<std::pair<dev_t, ino_t>, PairHash> seen;
  WalkResult result;

  static const char* at(const std::string& rel) { return rel.empty() ? "." : rel.c_str(); }

  void note(int index, std::string_view rel, const struct stat& st) {
    std::int64_t size = static_cast<std::int64_t>(st.st_size), mtime = mtime_of(st);
    if (index >= 0) {
      KnownTree::Note& k = known->notes[static_cast<std::size_t>(index)];
      if (k.seen) return;
      k.seen = true;
      if (k.trusted && k.size == size && k.mtime_ns == mtime) return;
    }
    result.changed.push_back({std::string(rel), size, mtime, index});
  }

  void walk(const std::string& rel) {
    struct stat st;
    int index = known->folder_index(rel);
    if (index >= 0) {
      if (!pre.folder_ok[static_cast<std::size_t>(index)]) return;
      st = pre.folders[static_cast<std::size_t>(index)];
    } else if (fstatat(root_fd, at(rel), &st, 0) != 0) {
      return;
    }
    if (!S_ISDIR(st.st_mode) || !seen.insert({st.st_dev, st.st_ino}).second) return;
    std::int64_t mtime = mtime_of(st);
    if (index >= 0) {
      KnownTree::Folder& f = known->folders[static_cast<std::size_t>(index)];
      if (f.seen) return;
      f.seen = true;
      if (f.trusted && f.mtime_ns == mtime) {
        for (int sub : f.subfolders) walk(known->folders[static_cast<std::size_t>(sub)].path);
        for (int n : f.notes) {
          const struct stat& nst = pre.notes[static_cast<std::size_t>(n)];
          if (pre.note_ok[static_cast<std::size_t>(n)] && S_ISREG(nst.st_mode))
            note(n, known->notes[static_cast<std::size_t>(n)].path, nst);
        }
        return;
      }
    }
    result.folders_changed.push_back({rel, mtime});
    list(rel);
  }

  void list(const std::string& rel) {
    int fd = openat(root_fd, at(rel), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = fdopendir(fd);
    if (!dir) {
      close(fd);
      return;
    }
    std::vector<std::string> subfolders;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name.empty() || name[0] == '.' || !is_valid_utf8(name)) continue;
      unsigned char type = entry->d_type;
      if (type == DT_REG && !has_note_extension(name)) continue;
      std::string child = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
      if (type == DT_DIR) {
        if (name != "node_modules") subfolders.push_back(std::move(child));
        continue;
      }
      struct stat st;
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        // Realpath resolves every link on the way, so the joined path need not be real itself.
        std::string joined = root_real + "/" + child;
        char buf[PATH_MAX];
        if (!realpath(joined.c_str(), buf) || !is_within(root_real, buf)) continue;
        if (stat(buf, &st) != 0) continue;
      }
      if (S_ISDIR(st.st_mode)) {
        if (name != "node_modules") subfolders.push_back(std::move(child));
      } else if (S_ISREG(st.st_mode) && has_note_extension(name)) {
        note(known->note_index(child), child, st);
      }
    }
    closedir(dir);
    for (const std::string& sub : subfolders) walk(sub);
  }
};

}  // namespace

void KnownTree::add_note(Note note) { notes.push_back(std::move(note)); }

void KnownTree::add_folder(Folder folder) { folders.push_back(std::move(folder)); }

void KnownTree::finish() {
  folder_by_path_.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) folder_by_path_.emplace(folders[i].path, static_cast<int>(i));
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i].path.empty()) continue;
    int parent = folder_index(parent_of(folders[i].path));
    if (parent >= 0) folders[static_cast<std::size_t>(parent)].subfolders.push_back(static_cast<int>(i));
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    int parent = folder_index(parent_of(notes[i].path));
    if (parent >= 0) folders[static_cast<std::size_t>(parent)].notes.push_back(static_cast<int>(i));
  }
}

int KnownTree::folder_index(std::string_view path) const {
  auto it = folder_by_path_.find(path);
  return it == folder_by_path_.end() ? -1 : it->second;
}

int KnownTree::note_index(std::string_view path) {
  if (note_by_path_.empty() && !notes.empty()) {
    note_by_path_.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) note_by_path_.emplace(notes[i].path, static_cast<int>(i));
  }
  auto it = note_by_path_.find(path);
  return it == note_by_path_.end() ? -1 : it->second;
}

bool is_within(const std::string& root, const std::string& real) {
  if (real.size() < root.size() || real.compare(0, root.size(), root) != 0) return false;
  return real.size() == root.size() || real[root.size()] == '/' || root == "/";
}

WalkResult walk_notes(const std::filesystem::path& root, KnownTree& known) {
  Walker walker;
  walker.known = &known;
  char buf[PATH_MAX];
  if (!realpath(root.c_str(), buf) || (walker.root_fd = open(buf, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) {
    walker.result.root_missing = true;
    return std::move(walker.result);
  }
  walker.root_real = buf;
  walker.pre.take(walker.root_fd, known);
  walker.walk("");
  close(walker.root_fd);
  return std::move(walker.result);
}

}  // namespace kavro::mcp
