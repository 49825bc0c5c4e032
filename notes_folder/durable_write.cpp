#include "notes_folder/durable_write.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "notes_folder/file_error.h"
#include "notes_folder/note_links.h"
#include "notes_folder/note_lock.h"
#include "notes_folder/unique_fd.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMark = ".kavro-save-";

// 0 or an errno value.
int write_fully(int fd, std::string_view bytes, off_t at) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::pwrite(fd, p, left, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string temp_name(const std::string& base) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = "." + base + std::string(kTempMark);
  for (int i = 0; i < 8; ++i) name += kChars[rng() % (sizeof kChars - 1)];
  return name + ".tmp";
}

// The new text on its way to its place. A dot-named file left by a failed save is removed.
class Temp {
 public:
  Temp(int dir) : dir_(dir) {}
  ~Temp() {
    if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
  }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;

  // 0 or an errno value.
  int open(const std::string& base, TempFile kind, mode_t mode) {
    if (kind == TempFile::unnamed) {
      fd_ = UniqueFd(::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (fd_) return 0;
      // Only a file system without O_TMPFILE falls back; any other error is the answer.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = temp_name(base);
      fd_ = UniqueFd(::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (fd_) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return fd_.get(); }

  // Gives an unnamed file a dot name in its folder, so it can be renamed over the note.
  int give_name(const std::string& base) {
    if (!name_.empty()) return 0;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string name = temp_name(base);
      if (::linkat(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  // Puts the file at `base` only if nothing is there (EEXIST otherwise).
  int place_new(const std::string& base) {
    if (name_.empty()) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
      if (::linkat(AT_FDCWD, self.c_str(), dir_, base.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
      if (errno == EEXIST) return EEXIST;
      if (int err = give_name(base)) return err;
    }
    if (::renameat2(dir_, name_.c_str(), dir_, base.c_str(), RENAME_NOREPLACE) == 0) {
      name_.clear();
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // No atomic no-replace rename here: a hard link cannot replace anything either.
    if (::linkat(dir_, name_.c_str(), dir_, base.c_str(), 0) != 0) return errno;
    return 0;  // the destructor removes the dot name
  }

  // Renames the file over whatever is at `base`.
  int place_over(const std::string& base) {
    if (int err = give_name(base)) return err;
    if (::renameat(dir_, name_.c_str(), dir_, base.c_str()) != 0) return errno;
    name_.clear();
    return 0;
  }

 private:
  int dir_;
  UniqueFd fd_;
  std::string name_;
};

Error errno_error(int err) { return Error{file_error_text(err)}; }

// For files whose links must stay together, and folders Kavro may not add files to. The space
// is reserved before the first byte changes, so a full disk fails the save with the old text
// intact; only a crash in the middle can cut it.
Result<FileState> write_in_place(const fs::path& target, std::string_view content) {
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return errno_error(errno);
  const auto size = static_cast<off_t>(content.size());
  if (size > 0 && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    return errno_error(errno);
  if (int err = write_fully(fd.get(), content, 0)) return errno_error(err);
  if (::ftruncate(fd.get(), size) != 0 || ::fsync(fd.get()) != 0) return errno_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_error(errno);
  return file_state_of(st);
}

enum class Fill { ok, failed, owner_not_kept };

Fill fill(Temp& temp, std::string_view content, const struct stat* old, int& err) {
  if ((err = write_fully(temp.fd(), content, 0))) return Fill::failed;
  if (old) {
    if (::fchmod(temp.fd(), old->st_mode & 07777) != 0) return err = errno, Fill::failed;
    if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
        ::fchown(temp.fd(), old->st_uid, old->st_gid) != 0)
      return Fill::owner_not_kept;
  }
  if (::fsync(temp.fd()) != 0) return err = errno, Fill::failed;
  return Fill::ok;
}

Result<FileState> state_after(const Temp& temp, int dir) {
  ::fsync(dir);  // the rename is done; a folder that cannot be flushed does not undo it
  struct stat st {};
  if (::fstat(temp.fd(), &st) != 0) return errno_error(errno);
  return file_state_of(st);
}

}  // namespace

bool is_save_temp_name(std::string_view name) {
  if (name.size() < kTempMark.size() + 14 || name[0] != '.' || !name.ends_with(".tmp")) return false;
  const std::size_t mark = name.size() - 4 - 8 - kTempMark.size();
  return name.substr(mark, kTempMark.size()) == kTempMark;
}

Result<FileState> save_file(const fs::path& notes_root, const fs::path& file, std::string_view rel,
                            std::string_view content, const SaveRequest& request, TempFile kind) {
  const std::string rel_text(rel);
  fs::path target = file;
  struct stat lst {};
  bool exists = ::lstat(file.c_str(), &lst) == 0;
  if (!exists && errno != ENOENT) return errno_error(errno);
  if (exists && request.exclusive) return Error{std::string(kAlreadyExists) + rel_text};
  if (exists && S_ISLNK(lst.st_mode)) {
    char* real = ::realpath(file.c_str(), nullptr);
    if (!real) return errno_error(errno);
    target = real;
    ::free(real);
    const auto root_real = real_notes_dir(notes_root);
    if (!root_real || target == *root_real || !link_leads_inside(*root_real, file))
      return Error{"This note is a link to a file outside the notes folder, so Kavro does not write it: " + rel_text};
    if (::lstat(target.c_str(), &lst) != 0) return errno_error(errno);
  }
  const std::string base = target.filename().string();
  UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errno_error(errno);

  if (!exists) {
    if (request.expected) return Error{std::string(kChangedOnDisk) + rel_text + " was removed by another program"};
    Temp temp(dir.get());
    int err = temp.open(base, kind, 0666);
    if (err) return errno_error(err);
    if (fill(temp, content, nullptr, err) != Fill::ok) return errno_error(err);
    err = temp.place_new(base);
    if (err == 0) return state_after(temp, dir.get());
    if (err != EEXIST) return errno_error(err);
    // Another program made the file meanwhile.
    if (request.exclusive) return Error{std::string(kAlreadyExists) + rel_text};
    if (::lstat(target.c_str(), &lst) != 0) return errno_error(errno);
  }

  if (S_ISDIR(lst.st_mode)) return errno_error(EISDIR);
  if (!S_ISREG(lst.st_mode)) return Error{"This note is not a plain file, so Kavro does not write it: " + rel_text};
  int err = 0;
  auto lock = NoteFileLock::acquire(target, O_RDONLY | O_NONBLOCK, err);
  if (!lock) return Error{lock.error()};
  const struct stat& st = lock->stat();
  if (request.expected && file_state_of(st) != *request.expected)
    return Error{std::string(kChangedOnDisk) + rel_text + " was changed by another program"};
  // A read-only note is refused as writing it in place would be, even though the folder
  // would let a new file replace it.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno_error(errno);
  if (st.st_nlink > 1) return write_in_place(target, content);

  Temp temp(dir.get());
  if ((err = temp.open(base, kind, 0600))) {
    // A folder Kavro may not add to, holding a file it may write: write that file.
    if (err == EACCES || err == EPERM) return write_in_place(target, content);
    return errno_error(err);
  }
  switch (fill(temp, content, &st, err)) {
    case Fill::ok:
      break;
    case Fill::owner_not_kept:
      return write_in_place(target, content);
    case Fill::failed:
      return errno_error(err);
  }
  if ((err = temp.place_over(base))) return errno_error(err);
  return state_after(temp, dir.get());
}

void sweep_save_temps(const fs::path& notes_root) {
  std::error_code ec;
  fs::recursive_directory_iterator it(notes_root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
      if (name == "node_modules" || name == ".git") it.disable_recursion_pending();
      continue;
    }
    if (is_save_temp_name(name) && it->is_regular_file(type_ec)) fs::remove(it->path(), type_ec);
  }
}

}  // namespace kavro
