#include "notes_folder/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "notes_folder/file_error.h"
#include "notes_folder/file_io.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempMark = ".kavro-save-";

std::string temp_name(const std::string& base) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = "." + base + std::string(kTempMark);
  for (int i = 0; i < 8; ++i) name += kChars[rng() % (sizeof kChars - 1)];
  return name + ".tmp";
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The file a chain of links ends at (the path itself when it is no link), even when that file
// does not exist yet.
fs::path link_target(fs::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    fs::path next = fs::read_symlink(path, ec);
    if (ec) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path;
}

UniqueFd open_folder(const fs::path& dir) {
  return UniqueFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

bool is_save_temp_name(std::string_view name) {
  if (name.size() < kTempMark.size() + 14 || name[0] != '.' || !name.ends_with(".tmp")) return false;
  const std::size_t mark = name.size() - 4 - 8 - kTempMark.size();
  return name.substr(mark, kTempMark.size()) == kTempMark;
}

StagedFile::~StagedFile() {
  if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
}

int StagedFile::open(const std::string& base, TempFile kind, mode_t mode) {
  if (kind == TempFile::unnamed) {
    fd_ = UniqueFd(::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (fd_) return 0;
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

// Gives an unnamed file a dot name in its folder, so it can be renamed over another.
int StagedFile::give_name(const std::string& base) {
  if (!name_.empty()) return 0;
  const std::string self = fd_path(fd_.get());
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

int StagedFile::place_new(const std::string& base) {
  if (name_.empty()) {
    if (::linkat(AT_FDCWD, fd_path(fd_.get()).c_str(), dir_, base.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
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

int StagedFile::place_over(const std::string& base) {
  if (int err = give_name(base)) return err;
  if (::renameat(dir_, name_.c_str(), dir_, base.c_str()) != 0) return errno;
  name_.clear();
  return 0;
}

void flush_folder(int dir_fd) { ::fsync(dir_fd); }

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  const fs::path target = link_target(path);
  const std::string base = target.filename().string();
  UniqueFd dir = open_folder(target.parent_path());
  if (!dir) return Error{file_error_text(errno)};
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  StagedFile staged(dir.get());
  int err = staged.open(base, TempFile::unnamed, 0666);
  if (!err) err = write_all(staged.fd(), bytes);
  if (!err && existed && ::fchmod(staged.fd(), old.st_mode & 07777) != 0) err = errno;
  if (!err && ::fsync(staged.fd()) != 0) err = errno;
  if (!err) err = staged.place_over(base);
  if (err) return Error{file_error_text(err)};
  flush_folder(dir.get());
  return {};
}

int create_new_file(const fs::path& file, std::string_view bytes, mode_t mode, TempFile kind) {
  const std::string base = file.filename().string();
  UniqueFd dir = open_folder(file.parent_path());
  if (!dir) return errno;
  struct stat st {};
  // Fail early, before writing a large text for nothing; the placing below decides for sure.
  if (::fstatat(dir.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  StagedFile staged(dir.get());
  int err = staged.open(base, kind, mode);
  if (!err) err = write_all(staged.fd(), bytes);
  if (!err && ::fsync(staged.fd()) != 0) err = errno;
  if (!err) err = staged.place_new(base);
  if (!err) flush_folder(dir.get());
  return err;
}

}  // namespace kavro
