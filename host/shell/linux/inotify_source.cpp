#include "host/shell/linux/inotify_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "notes_folder/file_io.h"
#include "notes_folder/unique_fd.h"

namespace kavro {

namespace fs = std::filesystem;

namespace {

// Changes only: reads (open, access, close without writing) would make the host's own
// listing of the notes look like a change and loop forever.
constexpr std::uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

// One inotify instance over one folder tree, read by a thread of its own. A fresh instance per
// folder means no stale notification of an old tree can reach the loop after a switch.
class InotifySource::Tree {
 public:
  Tree(NotificationQueue& queue, fs::path skip, std::size_t limit, bool& limit_reported, ChangeJournal* journal)
      : queue_(queue),
        journal_(journal),
        skip_(std::move(skip)),
        limit_(limit),
        limit_reported_(limit_reported),
        fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        stop_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  ~Tree() {
    if (reader_.joinable()) {
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(stop_.get(), &one, sizeof one);
      reader_.join();
    }
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  bool start(const fs::path& root) {
    if (!fd_ || !stop_) return false;
    root_ = root;
    if (journal_) journal_->begin(root.string());
    // The notes folder itself may be a symbolic link; the folders below it are not followed.
    root_wd_ = add(root, /*follow=*/true);
    if (root_wd_ < 0) {
      if (journal_) journal_->end();
      return false;
    }
    add_below(root);
    reader_ = std::thread([this] { read_loop(); });
    if (journal_) journal_->ready();
    return true;
  }

  // The watched folder itself was deleted or moved away; nothing below it reports any more.
  bool gone() const { return gone_; }

 private:
  // The same folder as `skip_`, by device and inode, whatever path leads to it.
  bool skipped(const fs::path& dir) const {
    if (skip_.empty()) return false;
    struct stat a, b;
    return ::stat(dir.c_str(), &a) == 0 && ::stat(skip_.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }

  // The watch descriptor, or -1.
  int add(const fs::path& dir, bool follow) {
    if (paths_.size() >= limit_) {
      report_limit();
      unwatched();
      return -1;
    }
    int wd = inotify_add_watch(fd_.get(), dir.c_str(), kMask | (follow ? 0 : IN_DONT_FOLLOW));
    if (wd < 0) {
      if (errno == ENOSPC) report_limit();
      unwatched();
      return -1;
    }
    // Adding a folder already watched (after a move) returns its old descriptor: the path is
    // updated, so folders created inside it later are found.
    std::string rel = dir.lexically_relative(root_).generic_string();
    if (rel == ".") rel.clear();
    paths_[wd] = {dir, std::move(rel)};
    return wd;
  }

  // Changes there go unseen, so the journal cannot vouch for the tree any more.
  void unwatched() {
    if (journal_) journal_->incomplete();
  }

  // Notifications do not follow links: a note reached through one changes unseen.
  void note_link(const fs::path& entry) {
    struct stat st {};
    if (journal_ && ::lstat(entry.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) journal_->incomplete();
  }

  void add_below(const fs::path& dir) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code sec;
      const auto type = it->symlink_status(sec).type();
      if (type == fs::file_type::symlink) unwatched();
      if (type != fs::file_type::directory) continue;
      if (skipped(it->path())) {
        it.disable_recursion_pending();
        continue;
      }
      add(it->path(), false);
    }
  }

  void report_limit() {
    if (limit_reported_) return;
    limit_reported_ = true;
    std::fprintf(stderr,
                 "kavro: the notes folder has more folders than the system's inotify watch limit "
                 "(fs.inotify.max_user_watches); changes in some folders will not be noticed\n");
  }

  void read_loop() {
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    for (;;) {
      if (retry_on_eintr([&] { return ::poll(fds, 2, -1); }) < 0) return;
      if (fds[1].revents) return;
      for (;;) {
        ssize_t n = ::read(fd_.get(), buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(p);
          p += sizeof(inotify_event) + ev->len;
          handle(*ev);
        }
      }
    }
  }

  void handle(const inotify_event& ev) {
    if (ev.wd == root_wd_ && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) gone_ = true;
    if (ev.mask & IN_IGNORED) {
      // The folder went away; its deletion was already reported by the events before this.
      paths_.erase(ev.wd);
      return;
    }
    const auto parent = paths_.find(ev.wd);
    const bool named = ev.len > 0 && ev.name[0] != '\0';
    const std::string rel = parent == paths_.end()       ? std::string()
                            : !named                     ? parent->second.rel
                            : parent->second.rel.empty() ? std::string(ev.name)
                                                         : parent->second.rel + "/" + ev.name;
    if (ev.mask & IN_Q_OVERFLOW) {
      if (journal_) journal_->lose();
      // Folders created while events were lost would go unwatched without a fresh scan.
      add_below(root_);
    } else if (parent != paths_.end() && journal_) {
      journal_->record(rel);
    }
    if (parent != paths_.end() && named && (ev.mask & (IN_CREATE | IN_MOVED_TO))) {
      fs::path entry = parent->second.dir / ev.name;
      if (!(ev.mask & IN_ISDIR)) {
        note_link(entry);
      } else if (!skipped(entry) && add(entry, false) >= 0) {
        // Watch first, then scan, so nothing created inside in between is missed; what was
        // created before the watch is found by a listing that walks the folder after this.
        add_below(entry);
        if (journal_) journal_->record(rel);
      }
    }
    queue_.push();
  }

  struct Watched {
    fs::path dir;
    std::string rel;  // relative to the root, "/" separators; empty for the root
  };

  NotificationQueue& queue_;
  ChangeJournal* journal_;
  fs::path skip_;
  std::size_t limit_;
  bool& limit_reported_;
  UniqueFd fd_;
  UniqueFd stop_;
  fs::path root_;
  int root_wd_ = -1;
  std::atomic<bool> gone_{false};
  std::unordered_map<int, Watched> paths_;
  std::thread reader_;
};

InotifySource::InotifySource(NotificationQueue& queue, fs::path skip, std::size_t watch_limit, ChangeJournal* journal)
    : queue_(queue), skip_(std::move(skip)), watch_limit_(watch_limit), journal_(journal) {}

InotifySource::~InotifySource() = default;

bool InotifySource::watch(const std::string& folder) {
  tree_.reset();
  auto tree = std::make_unique<Tree>(queue_, skip_, watch_limit_, limit_reported_, journal_);
  if (!tree->start(fs::path(folder))) return false;
  tree_ = std::move(tree);
  return true;
}

void InotifySource::unwatch() {
  tree_.reset();
  if (journal_) journal_->end();
}

bool InotifySource::intact() const { return tree_ && !tree_->gone(); }

}  // namespace kavro
