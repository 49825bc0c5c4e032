#pragma once
// Folder notifications on Linux: inotify over a whole tree, subfolders added as they appear.
#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "host/core/change_journal.h"
#include "host/core/watch_loop.h"

namespace kavro {

class InotifySource final : public FolderWatch {
 public:
  // Every change below the watched folder pushes into `queue`, except inside `skip` (the
  // host's own data folder, should the notes folder hold it: the page's storage writes there
  // on every reload, which would otherwise report itself forever). `watch_limit` caps the
  // number of folders watched, as the system's limit does; beyond it the rest of the tree
  // keeps working and one line goes to standard error. When given, `journal` is told which
  // path each notification is about.
  explicit InotifySource(NotificationQueue& queue, std::filesystem::path skip = {},
                         std::size_t watch_limit = std::numeric_limits<std::size_t>::max(),
                         ChangeJournal* journal = nullptr);
  ~InotifySource() override;
  InotifySource(const InotifySource&) = delete;
  InotifySource& operator=(const InotifySource&) = delete;

  bool watch(const std::string& folder) override;
  void unwatch() override;
  bool intact() const override;

  class Tree;

 private:
  NotificationQueue& queue_;
  std::filesystem::path skip_;
  std::size_t watch_limit_;
  ChangeJournal* journal_;
  bool limit_reported_ = false;  // touched only by the current tree's thread or before it starts
  std::unique_ptr<Tree> tree_;
};

}  // namespace kavro
