/*
 * Locks in rounds: open the file, wait for flock, then compare the device and inode of the locked
 * descriptor with what the path names now. On a mismatch the loop opens the path afresh. On
 * failure the error number goes out through err beside the returned text.
 */
#include "notes_folder/note_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "notes_folder/file_error.h"
#include "notes_folder/file_io.h"

namespace kavro {

Result<NoteFileLock> NoteFileLock::acquire(const std::filesystem::path& file, int open_flags, int& err) {
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd(::open(file.c_str(), open_flags | O_CLOEXEC));
    if (!fd) {
      err = errno;
      return Error{file_error_text(err)};
    }
    if (retry_on_eintr([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) {
      err = errno;
      return Error{file_error_text(err)};
    }
    struct stat held {
    }, now{};
    if (::fstat(fd.get(), &held) != 0) {
      err = errno;
      return Error{file_error_text(err)};
    }
    // A failed stat, as after a deletion, counts as a mismatch too, so the next open decides.
    const bool same = ::stat(file.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino;
    // A writer that keeps replacing the file cannot starve us for long: take what we hold.
    if (same || attempt == 16) {
      err = 0;
      return NoteFileLock(std::move(fd), held);
    }
  }
}

}  // namespace kavro
