/*
 * Stats a directory entry without letting a link lead out of the notes folder, then reduces the
 * result to a small record of kind, size, times and identity.
 */
#include "mcp/entry_stat.h"

#include <fcntl.h>

#include "notes_folder/note_links.h"

namespace kavro::mcp {
namespace {

std::int64_t ns_of(const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

bool stat_inside(int dir_fd, const char* name, const std::string& root_real, std::string_view rel, struct stat& st) {
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return true;
  // The app's rule for links; the joined path need not be real itself.
  std::string joined = root_real + "/" + std::string(rel);
  // For an accepted link, this second stat overwrites the link's own data in `st` with its
  // target's.
  return link_leads_inside(root_real, joined) && stat(joined.c_str(), &st) == 0;
}

EntryStat EntryStat::of(bool ok, const struct stat& st) {
  EntryStat s;
  // After a failed stat, `st` is never read and the kind stays kMissing.
  if (!ok) return s;
  s.kind = S_ISDIR(st.st_mode) ? kFolderKind : S_ISREG(st.st_mode) ? kNoteKind : kOther;
  s.size = static_cast<std::int64_t>(st.st_size);
  s.mtime_ns = ns_of(st.st_mtim);
  s.ctime_ns = ns_of(st.st_ctim);
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  return s;
}

}  // namespace kavro::mcp
