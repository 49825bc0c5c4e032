#include "mcp/note_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "host/core/note_files.h"
#include "mcp/note_walk.h"
#include "notes_folder/unicode_text.h"

namespace kavro::mcp {
namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::int64_t kQuietMs = 100;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Names a walk takes: not hidden, UTF-8, no backslash.
bool taken_name(std::string_view name) {
  return !name.empty() && name[0] != '.' && is_valid_utf8(name) && name.find('\\') == std::string_view::npos;
}

std::string join(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

std::unique_ptr<NoteWatcher> NoteWatcher::start(const std::filesystem::path& root) {
  char buf[PATH_MAX];
  if (!realpath(root.c_str(), buf)) return nullptr;
  std::unique_ptr<NoteWatcher> w(new NoteWatcher);
  w->root_real_ = buf;
  w->fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w->fd_ < 0 || pipe2(w->wake_, O_NONBLOCK | O_CLOEXEC) != 0) return nullptr;
  std::lock_guard lock(w->mutex_);
  w->watch_tree("");
  if (w->folders_.empty()) return nullptr;
  return w;
}

NoteWatcher::~NoteWatcher() {
  stop_ = true;
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : {fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

void NoteWatcher::watch_tree(const std::string& rel) {
  std::string path = rel.empty() ? root_real_ : root_real_ + "/" + rel;
  char real[PATH_MAX];
  // A link is watched only where the walk follows it: into the notes folder.
  if (!realpath(path.c_str(), real) || !is_within(root_real_, real)) return;
  int wd = inotify_add_watch(fd_, path.c_str(), kFolderEvents);
  if (wd < 0) {
    if (errno == ENOSPC || errno == ENOMEM) {
      if (complete_)
        std::cerr << "kavro-mcp: the system allows no more folder watches, so each search looks at the notes "
                     "folder again.\n";
      complete_ = false;
    }
    return;
  }
  // One folder reached by two paths keeps its first; a second visit would loop through links.
  if (!folders_.emplace(wd, rel).second) return;
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> subfolders;
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (!taken_name(name) || name == "node_modules") continue;
    if (e->d_type == DT_DIR || e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      std::string child = path + "/" + std::string(name);
      if (stat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) subfolders.push_back(join(rel, name));
    }
  }
  closedir(dir);
  for (const std::string& sub : subfolders) watch_tree(sub);
}

void NoteWatcher::drain() {
  alignas(inotify_event) char buf[16384];
  bool any = false;
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (char* at = buf; at < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + ev->len;
      if (ev->mask & IN_Q_OVERFLOW) {
        // Events were lost: anything may have changed, and new folders may lack watches.
        ++changes_;
        any = true;
        pending_.push_back({"", true});
        watch_tree("");
        continue;
      }
      auto folder = folders_.find(ev->wd);
      if (folder == folders_.end()) continue;
      if (ev->mask & IN_IGNORED) {
        folders_.erase(folder);
        continue;
      }
      if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        ++changes_;
        any = true;
        pending_.push_back({"", true});
        continue;
      }
      std::string_view name = ev->len ? std::string_view(ev->name) : std::string_view();
      if (!taken_name(name)) continue;
      std::string rel = join(folder->second, name);
      bool listing = ev->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
      if (ev->mask & IN_ISDIR) {
        if (name == "node_modules") continue;
        ++changes_;
        any = true;
        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) watch_tree(rel);
        if (listing) pending_.push_back({"", true});
        continue;
      }
      // A link to a folder arrives as a file.
      if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) && !has_note_extension(name)) {
        struct stat st;
        if (stat((root_real_ + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          ++changes_;
          any = true;
          watch_tree(rel);
          pending_.push_back({"", true});
        }
        continue;
      }
      if (!has_note_extension(name)) continue;
      ++changes_;
      any = true;
      pending_.push_back({rel, listing});
    }
  }
  if (!listening_) pending_.clear();
  // A burst too large to tell note by note is told as one change of everything.
  if (pending_.size() > 10000) pending_.assign(1, NoteChange{"", true});
  if (any) {
    last_event_ms_ = now_ms();
    (void)!write(wake_[1], "x", 1);
  }
}

std::optional<std::uint64_t> NoteWatcher::now() {
  std::lock_guard lock(mutex_);
  drain();
  if (!complete_) return std::nullopt;
  return changes_;
}

void NoteWatcher::listen(Listener listener) {
  {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
    listening_ = true;
  }
  thread_ = std::thread([this] { run(); });
}

void NoteWatcher::run() {
  while (!stop_) {
    int timeout = -1;
    std::vector<NoteChange> ready;
    {
      std::lock_guard lock(mutex_);
      drain();
      if (!pending_.empty()) {
        std::int64_t quiet = now_ms() - last_event_ms_;
        if (quiet >= kQuietMs)
          ready.swap(pending_);
        else
          timeout = static_cast<int>(kQuietMs - quiet);
      }
    }
    if (!ready.empty()) {
      if (listener_) listener_(ready);
      continue;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, timeout);
    char sink[64];
    while (read(wake_[0], sink, sizeof sink) > 0) {
    }
  }
}

}  // namespace kavro::mcp
