#include "mcp/note_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "host/core/note_files.h"
#include "host/core/unicode_text.h"

namespace kavro::mcp {
namespace {

struct Walker {
  std::string root_real;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<NoteStat> out;

  void walk(int dir_fd, const std::string& dir_real, const std::string& rel_prefix) {
    struct stat dst;
    if (fstat(dir_fd, &dst) != 0 || !seen.insert({dst.st_dev, dst.st_ino}).second) {
      close(dir_fd);
      return;
    }
    DIR* dir = fdopendir(dir_fd);
    if (!dir) {
      close(dir_fd);
      return;
    }
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name.empty() || name[0] == '.' || !is_valid_utf8(name)) continue;
      unsigned char type = entry->d_type;
      bool is_link = type == DT_LNK;
      if (type == DT_REG && !has_note_extension(name)) continue;
      struct stat st;
      if (type == DT_UNKNOWN || is_link) {
        struct stat lst;
        if (fstatat(dirfd(dir), entry->d_name, &lst, AT_SYMLINK_NOFOLLOW) != 0) continue;
        is_link = S_ISLNK(lst.st_mode);
        if (!is_link) st = lst;
      }
      std::string child_real = dir_real + "/" + std::string(name);
      if (is_link) {
        char buf[PATH_MAX];
        if (!realpath(child_real.c_str(), buf)) continue;
        child_real = buf;
        if (!is_within(root_real, child_real)) continue;
        if (stat(child_real.c_str(), &st) != 0) continue;
      } else if (type != DT_UNKNOWN) {
        if (type == DT_DIR) {
          st.st_mode = S_IFDIR;
        } else if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          continue;
        }
      }
      std::string rel = rel_prefix.empty() ? std::string(name) : rel_prefix + "/" + std::string(name);
      if (S_ISDIR(st.st_mode)) {
        if (name == "node_modules") continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        walk(fd, child_real, rel);
      } else if (S_ISREG(st.st_mode) && has_note_extension(name)) {
        out.push_back({std::move(rel), static_cast<std::int64_t>(st.st_size),
                       static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
      }
    }
    closedir(dir);
  }
};

}  // namespace

bool is_within(const std::string& root, const std::string& real) {
  if (real.size() < root.size() || real.compare(0, root.size(), root) != 0) return false;
  return real.size() == root.size() || real[root.size()] == '/' || root == "/";
}

std::vector<NoteStat> walk_notes(const std::filesystem::path& root) {
  char buf[PATH_MAX];
  if (!realpath(root.c_str(), buf)) return {};
  Walker walker;
  walker.root_real = buf;
  int fd = open(buf, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  walker.walk(fd, walker.root_real, "");
  return std::move(walker.out);
}

}  // namespace kavro::mcp
