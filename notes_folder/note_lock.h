#pragma once
// The advisory lock every Kavro writer takes on a note file (the host's saves, kavro-mcp's
// creates and appends), so one writer's check-then-replace never races another's append.
#include <sys/stat.h>

#include <filesystem>

#include "notes_folder/result.h"
#include "notes_folder/unique_fd.h"

namespace kavro {

class NoteFileLock {
 public:
  // Opens `file` with `open_flags` and holds an exclusive flock on it. A save replaces the
  // file by renaming a new one over it, so after locking the path must still name the locked
  // file; otherwise the lock is taken again on what is there now. Fails with the errno of the
  // open (ENOENT when nothing is there).
  static Result<NoteFileLock> acquire(const std::filesystem::path& file, int open_flags, int& err);

  int fd() const { return fd_.get(); }
  // The locked file as it was when the lock was taken.
  const struct stat& stat() const { return st_; }

 private:
  NoteFileLock(UniqueFd fd, const struct stat& st) : fd_(std::move(fd)), st_(st) {}
  UniqueFd fd_;
  struct stat st_ {};
};

}  // namespace kavro
