#include "notes_folder/durable_write.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "notes_folder/atomic_write.h"
#include "notes_folder/file_error.h"
#include "notes_folder/file_io.h"
#include "notes_folder/note_links.h"
#include "notes_folder/note_lock.h"
#include "notes_folder/note_walk.h"
#include "notes_folder/unique_fd.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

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
  if (int err = pwrite_all(fd.get(), content, 0)) return errno_error(err);
  if (::ftruncate(fd.get(), size) != 0 || ::fsync(fd.get()) != 0) return errno_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_error(errno);
  return file_state_of(st);
}

// Attributes a replacement carries over besides mode and owner: the user's own and the access
// ACL. Security labels are the system's to set, and trusted.* needs privileges.
bool carried_xattr(std::string_view name) { return name.starts_with("user.") || name == "system.posix_acl_access"; }

// Reads a list or a value whose size is asked first; it may grow between the two calls.
template <typename Call>
int read_sized(std::vector<char>& out, Call call) {
  for (;;) {
    ssize_t n = call(nullptr, 0);
    if (n < 0) return errno;
    out.resize(static_cast<std::size_t>(n));
    if (n == 0) return 0;
    n = call(out.data(), out.size());
    if (n >= 0) {
      out.resize(static_cast<std::size_t>(n));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// 0, or an errno value when an attribute could not be carried over.
int copy_xattrs(int from, int to) {
  std::vector<char> names;
  if (int err = read_sized(names, [&](char* buf, std::size_t size) { return ::flistxattr(from, buf, size); }))
    return err == ENOTSUP ? 0 : err;  // a file system without them has none to lose
  std::vector<char> value;
  for (std::size_t i = 0; i < names.size(); i += std::strlen(&names[i]) + 1) {
    const char* name = &names[i];
    if (!carried_xattr(name)) continue;
    int err = read_sized(value, [&](char* buf, std::size_t size) { return ::fgetxattr(from, name, buf, size); });
    if (err == ENODATA) continue;  // removed meanwhile
    if (err) return err;
    if (::fsetxattr(to, name, value.data(), value.size(), 0) != 0) return errno;
  }
  return 0;
}

// `in_place`: a new file cannot carry the old one's owner or attributes, so the old file must
// be written itself.
enum class Fill { ok, failed, in_place };

// `old_fd` is the file being replaced, when there is one.
Fill fill(StagedFile& temp, std::string_view content, const struct stat* old, int old_fd, int& err) {
  if ((err = pwrite_all(temp.fd(), content, 0))) return Fill::failed;
  if (old) {
    if (::fchmod(temp.fd(), old->st_mode & 07777) != 0) return err = errno, Fill::failed;
    if ((old->st_uid != ::geteuid() || old->st_gid != ::getegid()) &&
        ::fchown(temp.fd(), old->st_uid, old->st_gid) != 0)
      return Fill::in_place;
    if (copy_xattrs(old_fd, temp.fd()) != 0) return Fill::in_place;
  }
  if (::fsync(temp.fd()) != 0) return err = errno, Fill::failed;
  return Fill::ok;
}

Result<FileState> state_after(const StagedFile& temp, int dir) {
  flush_folder(dir);
  struct stat st {};
  if (::fstat(temp.fd(), &st) != 0) return errno_error(errno);
  return file_state_of(st);
}

// True when `base` in `dir` no longer names the file `fd` as it was when `seen`: it was written
// (its size or modification time moved) or another file was renamed over it.
bool changed_since(int dir, const std::string& base, int fd, const struct stat& seen) {
  struct stat named {};
  struct stat now {};
  if (::fstatat(dir, base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &now) != 0) return true;
  return named.st_ino != seen.st_ino || named.st_dev != seen.st_dev || now.st_size != seen.st_size ||
         now.st_mtim.tv_sec != seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec;
}

}  // namespace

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
    StagedFile temp(dir.get());
    int err = temp.open(base, kind, 0666);
    if (err) return errno_error(err);
    if (fill(temp, content, nullptr, -1, err) != Fill::ok) return errno_error(err);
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

  StagedFile temp(dir.get());
  if ((err = temp.open(base, kind, 0600))) {
    // A folder Kavro may not add to, holding a file it may write: write that file.
    if (err == EACCES || err == EPERM) return write_in_place(target, content);
    return errno_error(err);
  }
  switch (fill(temp, content, &st, lock->fd(), err)) {
    case Fill::ok:
      break;
    case Fill::in_place:
      return write_in_place(target, content);
    case Fill::failed:
      return errno_error(err);
  }
  if (request.before_replace) request.before_replace();
  // Writing and flushing the new text takes a while, and a program that takes no lock may
  // change the file meanwhile: looked at again just before the rename, it is not replaced.
  if (request.expected && changed_since(dir.get(), base, lock->fd(), st))
    return Error{std::string(kChangedOnDisk) + rel_text + " was changed by another program"};
  if ((err = temp.place_over(base))) return errno_error(err);
  return state_after(temp, dir.get());
}

void sweep_save_temps(const fs::path& notes_root) {
  // Saves happen only where the walk goes, so that is where their leftovers can be.
  walk_notes_folder(notes_root, notes_root, "", {.folder = [](const fs::path& dir, const std::string&) {
                      std::error_code ec;
                      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                        std::error_code type_ec;
                        if (is_save_temp_name(it->path().filename().string()) && it->is_regular_file(type_ec) &&
                            !it->is_symlink(type_ec))
                          fs::remove(it->path(), type_ec);
                      }
                      return true;
                    }});
}

}  // namespace kavro
