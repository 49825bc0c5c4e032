#include "mcp/note_watcher.h"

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

#include "notes_folder/note_walk.h"
#include "notes_folder/path_rules.h"

namespace kavro::mcp {
namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::int64_t kQuietMs = 100;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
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
  const std::filesystem::path start = rel.empty() ? root_real_ : root_real_ + "/" + rel;
  // The notes folder's own walk: a folder is watched where the listing goes, and a link cycle
  // ends because the walk enters each real folder once.
  walk_notes_folder(root_real_, start, rel, {.folder = [this](const std::filesystem::path& dir, const std::string& at) {
                      int wd = inotify_add_watch(fd_, dir.c_str(), kFolderEvents);
                      if (wd < 0) {
                        if (errno == ENOSPC || errno == ENOMEM) {
                          if (complete_)
                            std::cerr << "kavro-mcp: the system allows no more folder watches, so each search "
                                         "looks at the notes folder again.\n";
                          complete_ = false;
                        }
                        return false;
                      }
                      // A folder watched already keeps its first name; what lies below it is
                      // walked again all the same, so folders made while events were lost are
                      // found.
                      folders_.emplace(wd, at);
                      return true;
                    }});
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
      if (!is_listed_name(name)) continue;
      std::string rel = join(folder->second, name);
      bool listing = ev->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
      if (ev->mask & IN_ISDIR) {
        if (!is_walked_folder_name(name)) continue;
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
