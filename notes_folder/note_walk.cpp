/*
 * Finds notes by depth-first recursion from a start folder and reports them through the visitor's
 * callbacks. The root's real path is resolved once and links are tested against it, while one set
 * of seen folders serves the whole recursion. A folder that cannot be opened is passed over
 * without telling the caller.
 */
#include "notes_folder/note_walk.h"

#include <system_error>

#include "notes_folder/note_links.h"
#include "notes_folder/path_rules.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

struct Walk {
  const std::string& root_real;
  const NoteWalkVisitor& visit;
  FolderOnce once;

  void folder(const fs::path& dir, const std::string& rel) {
    struct stat st {};
    // stat follows a link to its target, so two names of one folder give the same inode.
    // first_visit comes last because asking it also records the folder.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !once.first_visit(st)) return;
    // A refused folder is already recorded, so a second path to it is not offered in this walk.
    if (visit.folder && !visit.folder(dir, rel)) return;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return;
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      if (!is_listed_name(name)) continue;
      std::error_code type_ec;
      // A link that leads out of the notes folder is not part of the notes, file or folder.
      if (entry.is_symlink(type_ec) && !link_leads_inside(root_real, entry.path())) continue;
      std::string child = rel.empty() ? name : rel + "/" + name;
      if (entry.is_directory(type_ec)) {
        if (is_walked_folder_name(name)) folder(entry.path(), child);
        continue;
      }
      if (has_note_extension(name) && visit.note) visit.note(entry.path(), std::move(child), rel);
    }
  }
};

}  // namespace

void walk_notes_folder(const fs::path& root, const fs::path& start, const std::string& rel_start,
                       const NoteWalkVisitor& visit) {
  const auto root_real = real_notes_dir(root);
  // The start may itself be a link, so it gets the same test.
  if (!root_real || !link_leads_inside(*root_real, start)) return;
  Walk walk{*root_real, visit, {}};
  walk.folder(start, rel_start);
}

}  // namespace kavro
