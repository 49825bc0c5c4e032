#include "host/core/note_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "notes_folder/content_hash.h"
#include "notes_folder/file_error.h"
#include "notes_folder/file_io.h"
#include "notes_folder/note_links.h"
#include "notes_folder/note_lock.h"
#include "notes_folder/note_walk.h"
#include "notes_folder/unicode_text.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

struct ReadFile {
  std::string text;
  FileState state;
};

// Reads a regular file whole. FIFOs and devices are skipped rather than waited on. The state
// is the one from before the read: if the file changes meanwhile, a later save that expects
// this state is refused rather than taking the text read for the newer file.
std::optional<ReadFile> read_regular_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  ReadFile file{{}, file_state_of(st)};
  // One byte of room past the size lets the read see the end without growing the buffer,
  // which would double its capacity for every note.
  file.text.reserve(static_cast<std::size_t>(st.st_size) + 1);
  const int err = read_all(fd, file.text);
  ::close(fd);
  if (err) return std::nullopt;
  return file;
}

struct Found {
  fs::path file;
  NoteFile note;  // everything but the content
  bool ok = false;
};

// The note file at `rel` ("/" separators), named from its path and not read yet.
Found unread_note(const fs::path& file, std::string rel) {
  Found found;
  found.file = file;
  const std::size_t slash = rel.rfind('/');
  const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  found.note.name = name.substr(0, name.rfind('.'));
  if (slash != std::string::npos) found.note.folder = rel.substr(0, slash);
  found.note.path = std::move(rel);
  return found;
}

// The notes the walk meets, unread.
void walk(const fs::path& root, const fs::path& start, const std::string& rel_start, std::vector<Found>& out) {
  walk_notes_folder(root, start, rel_start, {.note = [&](const fs::path& file, std::string rel, const std::string&) {
                      out.push_back(unread_note(file, std::move(rel)));
                    }});
}

void read_range(std::vector<Found>& found, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    auto text = read_regular_file(found[i].file);
    if (!text || !is_valid_utf8(text->text)) continue;
    found[i].note.content = std::move(text->text);
    found[i].note.state = text->state;
    found[i].ok = true;
  }
}

// Reading is mostly waiting on system calls, so a few threads share it.
void read_all(std::vector<Found>& found) {
  constexpr std::size_t kPerThread = 256;
  const std::size_t threads =
      std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()), found.size() / kPerThread + 1});
  if (threads <= 1) return read_range(found, 0, found.size());
  std::vector<std::thread> pool;
  const std::size_t chunk = (found.size() + threads - 1) / threads;
  std::size_t t = 1;
  try {
    for (; t < threads; ++t)
      pool.emplace_back(read_range, std::ref(found), std::min(found.size(), t * chunk),
                        std::min(found.size(), (t + 1) * chunk));
  } catch (const std::system_error&) {
    // No thread to spare: this one reads what was left over, so the listing still never fails.
  }
  read_range(found, 0, std::min(found.size(), chunk));
  for (; t < threads; ++t)
    read_range(found, std::min(found.size(), t * chunk), std::min(found.size(), (t + 1) * chunk));
  for (auto& th : pool) th.join();
}

// Stat only: the text of an unchanged file is not read. A file written too recently for its
// state to tell is, when this host wrote it, hashed: still the bytes written, it is unchanged.
bool file_unchanged(const fs::path& file, const KnownState& known, std::int64_t recent_after_ns) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const FileState now = file_state_of(st);
  if (unchanged_since(known.state, now, recent_after_ns)) return true;
  return known.hash && now == known.state && file_content_hash(file) == known.hash;
}

bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool entry_exists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

Result<void> create_parent(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error{file_error_text(ec)};
  return {};
}

// Moves `from` to `to` only if nothing is at `to`. Returns 0 or an errno value.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // The file system has no atomic form: a hard link cannot replace anything either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 0;
    const int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  if (errno == EEXIST) return EEXIST;
  // Folders, or no hard links here: check, then rename.
  if (entry_exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

nlohmann::json to_json(const NoteFile& note) {
  nlohmann::json j = nlohmann::json::object();
  j["name"] = note.name;
  j["path"] = note.path;
  j["folder"] = note.folder ? nlohmann::json(*note.folder) : nlohmann::json(nullptr);
  j["content"] = note.content;
  if (note.state) j["state"] = to_json(*note.state);
  return j;
}

nlohmann::json to_json(const std::vector<NoteFile>& notes) {
  nlohmann::json arr = nlohmann::json::array();
  arr.get_ref<nlohmann::json::array_t&>().reserve(notes.size());
  for (const auto& n : notes) arr.push_back(to_json(n));
  return arr;
}

nlohmann::json to_json(std::vector<NoteFile>&& notes) {
  nlohmann::json arr = nlohmann::json::array();
  auto& items = arr.get_ref<nlohmann::json::array_t&>();
  items.reserve(notes.size());
  for (auto& n : notes) {
    nlohmann::json j = nlohmann::json::object();
    j["name"] = std::move(n.name);
    j["path"] = std::move(n.path);
    j["folder"] = n.folder ? nlohmann::json(std::move(*n.folder)) : nlohmann::json(nullptr);
    j["content"] = std::move(n.content);
    if (n.state) j["state"] = to_json(*n.state);
    items.push_back(std::move(j));
  }
  notes.clear();
  return arr;
}

void read_notes_into(const fs::path& root, const fs::path& folder, std::vector<NoteFile>& out) {
  std::string rel = folder.lexically_relative(root).string();
  if (rel == ".") rel.clear();
  std::vector<Found> found;
  walk(root, folder, slashes(to_valid_utf8(rel)), found);
  read_all(found);
  for (auto& f : found)
    if (f.ok) out.push_back(std::move(f.note));
}

void sort_notes(std::vector<NoteFile>& notes) {
  std::vector<std::string> keys;
  keys.reserve(notes.size());
  for (const auto& n : notes) keys.push_back(to_lower_full(n.path));
  std::vector<std::size_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0);
  // std::string compares as unsigned bytes via char_traits<char>, which is UTF-8 order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<NoteFile> sorted;
  sorted.reserve(notes.size());
  for (std::size_t i : order) sorted.push_back(std::move(notes[i]));
  notes = std::move(sorted);
}

std::vector<NoteFile> list_notes(const fs::path& notes_dir) {
  std::vector<NoteFile> notes;
  read_notes_into(notes_dir, notes_dir, notes);
  sort_notes(notes);
  return notes;
}

namespace {

// Where a note stands in a paged listing: by its path after full lower-casing, then by the
// path itself, so that no two notes tie and a page can start right after any one of them.
std::pair<std::string, std::string> page_key(std::string_view path) { return {to_lower_full(path), std::string(path)}; }

// The found files whose state differs from the known one are read, in pages when asked;
// `candidates` are the known paths the caller looked for, and those not found (or no longer
// readable) vanished, unless a folder now stands there (blocked).
template <typename Paths>
ListingChange compare_with_known(const fs::path& notes_dir, std::vector<Found>& found, const KnownStates& known,
                                 const Paths& candidates, std::int64_t recent_after_ns, const ListingPage& page) {
  std::unordered_set<std::string> present;
  present.reserve(found.size());
  for (const auto& f : found) present.insert(f.note.path);
  const auto changed = [&](const Found& f) {
    const auto it = known.find(f.note.path);
    return it == known.end() || !it->second || !file_unchanged(f.file, *it->second, recent_after_ns);
  };
  std::vector<Found> to_read;
  ListingChange change;
  if (page.whole()) {
    for (auto& f : found)
      if (changed(f)) to_read.push_back(std::move(f));
  } else {
    // The keys own their paths: the notes themselves move out as they are taken.
    std::vector<std::pair<std::pair<std::string, std::string>, std::size_t>> order;
    order.reserve(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) order.emplace_back(page_key(found[i].note.path), i);
    std::sort(order.begin(), order.end());
    std::size_t i = 0;
    if (page.after) {
      const auto after = page_key(*page.after);
      i = std::upper_bound(order.begin(), order.end(), after,
                           [](const auto& key, const auto& e) { return key < e.first; }) -
          order.begin();
    }
    for (; i < order.size(); ++i) {
      Found& f = found[order[i].second];
      if (!changed(f)) continue;
      if (to_read.size() == std::max<std::size_t>(page.limit, 1)) break;
      to_read.push_back(std::move(f));
    }
    if (i < order.size()) change.next = order[i - 1].first.second;
    change.progress = ListingChange::Progress{i, order.size()};
  }
  read_all(to_read);
  for (auto& f : to_read) {
    if (!f.ok) {
      present.erase(f.note.path);
      continue;
    }
    change.notes.push_back(std::move(f.note));
  }
  // Pages come in their own order; whole answers in the listing's.
  if (page.whole()) sort_notes(change.notes);
  for (const auto& candidate : candidates) {
    const std::string& path = [&]() -> const std::string& {
      if constexpr (requires { candidate.first; })
        return candidate.first;
      else
        return candidate;
    }();
    if (present.contains(path)) continue;
    struct stat st {};
    if (is_safe_rel(path) && ::stat((notes_dir / fs::path(path)).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      change.blocked.push_back({path, file_error_text(EISDIR)});
    else
      change.vanished.push_back(path);
  }
  std::sort(change.vanished.begin(), change.vanished.end());
  std::sort(change.blocked.begin(), change.blocked.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return change;
}

// What a listing from the watcher's paths looks at: those paths, and the known paths without a
// state, which are read whatever the watcher saw, as a whole listing does.
std::vector<std::string> paths_to_look_at(const std::vector<std::string>& changed, const KnownStates& known) {
  std::vector<std::string> looked(changed.begin(), changed.end());
  for (const auto& [path, state] : known)
    if (!state) looked.push_back(path);
  return looked;
}

enum class ChangedPath { look, skip, unknown };

// Whether a path the watcher reported can hold notes the walk lists, judged by its name alone.
ChangedPath classify_changed(std::string_view rel) {
  if (rel.empty() || !is_valid_utf8(rel)) return ChangedPath::unknown;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = rel.find('/', start);
    const bool last = sep == std::string_view::npos;
    const std::string_view part = rel.substr(start, last ? std::string_view::npos : sep - start);
    if (part.empty() || part == "." || part == "..") return ChangedPath::unknown;
    // As the walk: names it does not take hold no notes, nor do the folders it skips.
    if (!is_listed_name(part) || (!last && !is_walked_folder_name(part))) return ChangedPath::skip;
    if (last) return ChangedPath::look;
    start = sep + 1;
  }
}

}  // namespace

ListingChange list_changed_notes(const fs::path& notes_dir, const KnownStates& known, std::int64_t recent_after_ns,
                                 const ListingPage& page) {
  std::vector<Found> found;
  walk(notes_dir, notes_dir, "", found);
  return compare_with_known(notes_dir, found, known, known, recent_after_ns, page);
}

ListingChange list_changed_notes_at(const fs::path& notes_dir, const KnownStates& known,
                                    const std::vector<std::string>& changed, std::int64_t recent_after_ns,
                                    const ListingPage& page) {
  const auto whole = [&] { return list_changed_notes(notes_dir, known, recent_after_ns, page); };
  if (!real_notes_dir(notes_dir)) return whole();
  std::vector<Found> found;
  std::unordered_set<std::string> found_paths;
  std::unordered_set<std::string> candidates;
  // Known paths in order, for the notes below a changed folder; sorted only when needed.
  std::vector<std::string_view> known_sorted;
  const auto known_below = [&](const std::string& folder) {
    if (known_sorted.empty() && !known.empty()) {
      known_sorted.reserve(known.size());
      for (const auto& [path, state] : known) known_sorted.push_back(path);
      std::sort(known_sorted.begin(), known_sorted.end());
    }
    const std::string prefix = folder + "/";
    for (auto it = std::lower_bound(known_sorted.begin(), known_sorted.end(), std::string_view(prefix));
         it != known_sorted.end() && it->starts_with(prefix); ++it)
      candidates.emplace(*it);
  };
  for (const auto& rel : paths_to_look_at(changed, known)) {
    switch (classify_changed(rel)) {
      case ChangedPath::unknown:
        return whole();
      case ChangedPath::skip:
        continue;
      case ChangedPath::look:
        break;
    }
    if (known.contains(rel)) candidates.insert(rel);
    const fs::path full = notes_dir / fs::path(rel);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      known_below(rel);  // gone: a folder takes its notes with it
      continue;
    }
    // Links are the walk's to judge, with the whole folder in view.
    if (S_ISLNK(st.st_mode)) return whole();
    const std::size_t slash = rel.rfind('/');
    const std::string name = rel.substr(slash == std::string::npos ? 0 : slash + 1);
    if (S_ISDIR(st.st_mode)) {
      known_below(rel);
      if (!is_walked_folder_name(name)) continue;
      std::vector<Found> below;
      walk(notes_dir, full, rel, below);
      for (auto& f : below)
        if (found_paths.insert(f.note.path).second) found.push_back(std::move(f));
      continue;
    }
    if (!S_ISREG(st.st_mode) || !has_note_extension(name) || !found_paths.insert(rel).second) continue;
    found.push_back(unread_note(full, rel));
  }
  return compare_with_known(notes_dir, found, known, candidates, recent_after_ns, page);
}

std::optional<ListingChange> list_reported_changes(const fs::path& notes_dir, const KnownStates& given,
                                                   const std::vector<std::string>& changed,
                                                   std::int64_t recent_after_ns) {
  if (!real_notes_dir(notes_dir)) return std::nullopt;
  ListingChange change;
  std::vector<Found> found;
  std::unordered_set<std::string> found_paths;
  std::unordered_set<std::string> vanished;
  std::unordered_set<std::string> blocked;
  for (const auto& rel : paths_to_look_at(changed, given)) {
    switch (classify_changed(rel)) {
      case ChangedPath::unknown:
        return std::nullopt;
      case ChangedPath::skip:
        continue;
      case ChangedPath::look:
        break;
    }
    const fs::path full = notes_dir / fs::path(rel);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      vanished.insert(rel);
      continue;
    }
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    const std::size_t slash = rel.rfind('/');
    const std::string name = rel.substr(slash == std::string::npos ? 0 : slash + 1);
    if (S_ISDIR(st.st_mode)) {
      if (!is_walked_folder_name(name)) {
        vanished.insert(rel);  // whatever was below it left the listing
        continue;
      }
      change.folders.push_back(rel);
      walk_notes_folder(notes_dir, full, rel,
                        {.folder =
                             [&](const fs::path&, const std::string& dir) {
                               // A folder named like a note may stand where the page holds one.
                               if (has_note_extension(dir)) blocked.insert(dir);
                               return true;
                             },
                         .note =
                             [&](const fs::path& file, std::string note_rel, const std::string&) {
                               if (found_paths.insert(note_rel).second)
                                 found.push_back(unread_note(file, std::move(note_rel)));
                             }});
      continue;
    }
    if (!S_ISREG(st.st_mode) || !has_note_extension(name)) {
      vanished.insert(rel);  // not a note now, whatever it was before
      continue;
    }
    if (!found_paths.insert(rel).second) continue;
    found.push_back(unread_note(full, rel));
  }
  // A given note the walk of its folder no longer meets is gone, though the caller's state says
  // nothing changed: the caller leaves it out of what it drops below a folder.
  for (const auto& [path, state] : given) {
    if (!state || found_paths.contains(path)) continue;
    for (const auto& folder : change.folders)
      if (path.starts_with(folder + "/")) vanished.insert(path);
  }
  std::vector<Found> to_read;
  for (auto& f : found) {
    const auto it = given.find(f.note.path);
    if (it != given.end() && it->second && file_unchanged(f.file, *it->second, recent_after_ns)) continue;
    to_read.push_back(std::move(f));
  }
  read_all(to_read);
  for (auto& f : to_read) {
    if (f.ok)
      change.notes.push_back(std::move(f.note));
    else
      vanished.insert(f.note.path);  // unreadable or not UTF-8: the listing leaves it out
  }
  sort_notes(change.notes);
  for (const auto& path : blocked) change.blocked.push_back({path, file_error_text(EISDIR)});
  change.vanished.assign(vanished.begin(), vanished.end());
  std::sort(change.vanished.begin(), change.vanished.end());
  std::sort(change.folders.begin(), change.folders.end());
  change.folders.erase(std::unique(change.folders.begin(), change.folders.end()), change.folders.end());
  std::sort(change.blocked.begin(), change.blocked.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return change;
}

Result<void> check_notes_folder(const fs::path& notes_dir) {
  const auto unavailable = [&](int err) {
    return Error{std::string(kNotesFolderUnavailable) + to_valid_utf8(notes_dir.string()) + ": " +
                 file_error_text(err)};
  };
  struct stat st {};
  if (::stat(notes_dir.c_str(), &st) != 0) return unavailable(errno);
  if (!S_ISDIR(st.st_mode)) return unavailable(ENOTDIR);
  if (::access(notes_dir.c_str(), R_OK | X_OK) != 0) return unavailable(errno);
  return {};
}

Result<FileState> write_note(const fs::path& notes_dir, std::string_view rel, std::string_view content,
                             const SaveRequest& request) {
  if (auto r = check_note_target(notes_dir, rel); !r) return Error{r.error()};
  // Recreating a vanished notes folder would put the note where no one looks for it (the
  // empty mount point of an unplugged disk).
  if (auto r = check_notes_folder(notes_dir); !r) return Error{r.error()};
  // A final link is the save's to judge: it writes through one only to a file inside.
  if (auto r = check_stays_inside(notes_dir, rel, /*through_final=*/false); !r) return Error{r.error()};
  const fs::path file = notes_dir / fs::path(std::string(rel));
  if (auto r = create_parent(file); !r) return Error{r.error()};
  return save_file(notes_dir, file, rel, content, request);
}

Result<void> delete_note(const fs::path& notes_dir, std::string_view rel) {
  if (!is_listable_rel(rel)) return Error{"Invalid note path"};
  if (auto r = check_stays_inside(notes_dir, rel, /*through_final=*/false); !r) return r;
  const fs::path file = notes_dir / fs::path(std::string(rel));
  if (!path_exists(file)) return {};
  if (::unlink(file.c_str()) != 0) return Error{file_error_text(errno)};
  return {};
}

Result<std::optional<FileState>> rename_note(const fs::path& notes_dir, std::string_view from, std::string_view to) {
  // A note left at an unlisted path by an earlier version may still be moved out of it.
  if (!is_safe_rel(from)) return Error{"Invalid note path"};
  if (auto r = check_note_target(notes_dir, to); !r) return Error{r.error()};
  for (std::string_view rel : {from, to})
    if (auto r = check_stays_inside(notes_dir, rel, /*through_final=*/false); !r) return Error{r.error()};
  const fs::path source = notes_dir / fs::path(std::string(from));
  const fs::path target = notes_dir / fs::path(std::string(to));
  if (auto r = create_parent(target); !r) return Error{r.error()};
  if (!path_exists(source)) return std::optional<FileState>{};
  // Held across the move, so no append slips in between and the state answered is the moved
  // file's own (a move changes its change time): the page's next save then expects it.
  int lock_err = 0;
  auto lock = NoteFileLock::acquire(source, O_RDONLY | O_NONBLOCK, lock_err);
  const auto moved_state = [&]() -> std::optional<FileState> {
    struct stat st {};
    if (!lock || ::fstat(lock->fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return file_state_of(st);
  };
  if (from == to) return moved_state();
  // The same file under another spelling (a case-only rename on a case-folding disk).
  if (same_file(source, target)) {
    if (::rename(source.c_str(), target.c_str()) != 0) return Error{file_error_text(errno)};
    return moved_state();
  }
  const int err = rename_no_replace(source, target);
  if (err == EEXIST) return Error{"A note already exists at " + std::string(to)};
  if (err != 0) return Error{file_error_text(err)};
  return moved_state();
}

namespace {

// A folder is one the listing walks into when a note inside it would be listed.
Result<fs::path> library_folder(const fs::path& notes_dir, std::string_view rel) {
  if (!is_listable_rel(std::string(rel) + "/note.md")) return Error{"Invalid note path"};
  if (auto r = check_stays_inside(notes_dir, rel, /*through_final=*/true); !r) return Error{r.error()};
  return notes_dir / fs::path(std::string(rel));
}

}  // namespace

Result<void> create_folder(const fs::path& notes_dir, std::string_view rel) {
  if (auto r = check_notes_folder(notes_dir); !r) return r;
  auto dir = library_folder(notes_dir, rel);
  if (!dir) return Error{dir.error()};
  std::error_code ec;
  fs::create_directories(dir.value(), ec);
  if (ec) return Error{file_error_text(ec)};
  return {};
}

Result<void> remove_empty_folder(const fs::path& notes_dir, std::string_view rel) {
  auto dir = library_folder(notes_dir, rel);
  if (!dir) return Error{dir.error()};
  struct stat st {};
  // A link is never removed in place of the folder it names.
  if (::lstat(dir.value().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (::rmdir(dir.value().c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
    return Error{file_error_text(errno)};
  return {};
}

}  // namespace kavro
