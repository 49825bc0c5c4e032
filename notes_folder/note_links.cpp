#include "notes_folder/note_links.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace kavro {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> real_path(const fs::path& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

Error outside(std::string_view rel) { return Error{"That path leads outside the notes folder: " + std::string(rel)}; }

// Below the root, no component is hidden (".git") or "node_modules": a planted `notes.md ->
// .git/config` must not turn a folder the listing skips into a note.
bool reaches_listed_place(std::string_view root, std::string_view real) {
  if (real.size() == root.size()) return true;
  std::string_view rest = real.substr(root == "/" ? 1 : root.size() + 1);
  while (!rest.empty()) {
    const std::size_t sep = rest.find('/');
    const std::string_view part = rest.substr(0, sep);
    if (part.empty() || part.front() == '.' || part == "node_modules") return false;
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return true;
}

}  // namespace

bool is_within(std::string_view root, std::string_view real) {
  if (real.size() < root.size() || real.compare(0, root.size(), root) != 0) return false;
  return real.size() == root.size() || real[root.size()] == '/' || root == "/";
}

std::optional<std::string> real_notes_dir(const fs::path& notes_dir) { return real_path(notes_dir); }

bool link_leads_inside(const std::string& root_real, const fs::path& link) {
  // Realpath resolves every link on the way, so a link to a link is judged by where it ends.
  const auto real = real_path(link);
  return real && is_within(root_real, *real) && reaches_listed_place(root_real, *real);
}

Result<void> check_stays_inside(const fs::path& notes_dir, std::string_view rel, bool through_final) {
  const auto root_real = real_notes_dir(notes_dir);
  // A folder that does not exist yet holds no link; it is made where the setting says.
  if (!root_real) return {};
  fs::path at(*root_real);
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = rel.find_first_of("/\\", start);
    const bool last = sep == std::string_view::npos;
    at /= std::string(rel.substr(start, last ? std::string_view::npos : sep - start));
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return {};  // the rest is made below a folder already checked
    if (S_ISLNK(st.st_mode) && (!last || through_final) && !link_leads_inside(*root_real, at)) return outside(rel);
    if (last) return {};
    start = sep + 1;
  }
}

}  // namespace kavro
