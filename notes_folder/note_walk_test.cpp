/*
 * Builds folder trees in temporary directories, walks them and compares what the visitor was told.
 * The trees mix names the rules take and refuse with links that form a cycle, leave the folder or
 * point to a hidden place. Directory order depends on the file system, so results are sorted, and
 * one test accepts either of two outcomes.
 */
#include "notes_folder/note_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using test_env::TempDir;
using test_env::write_file;

struct Walked {
  std::vector<std::string> folders, notes;  // notes as "rel_dir|rel"
};

Walked walk(const fs::path& root, const fs::path& start, const std::string& rel_start,
            const std::set<std::string>& pruned = {}) {
  Walked w;
  walk_notes_folder(
      root, start, rel_start,
      {.folder =
           [&](const fs::path&, const std::string& rel) {
             // Recorded before the answer is given, so a pruned folder still appears in folders
             // although nothing below it is listed.
             w.folders.push_back(rel);
             return !pruned.contains(rel);
           },
       .note = [&](const fs::path&, std::string rel, const std::string& dir) { w.notes.push_back(dir + "|" + rel); }});
  std::sort(w.folders.begin(), w.folders.end());
  std::sort(w.notes.begin(), w.notes.end());
  return w;
}

TEST(NoteWalk, TakesWhatBelongsToTheNotesAndEachRealFolderOnce) {
  TempDir dir, elsewhere;
  const fs::path& root = dir.path();
  write_file(root / "a.md", "");
  write_file(root / "todo.txt", "");
  write_file(root / ".hidden.md", "");
  write_file(root / ".git/config.md", "");
  write_file(root / "node_modules/pkg/readme.md", "");
  write_file(root / "node_modules.md", "a note, not a folder");
  // A lone E9 byte is not valid UTF-8, so this name is left out.
  write_file(root / "caf\xe9.md", "");
  write_file(root / "back\\slash.md", "");
  write_file(root / "x/one.md", "");
  write_file(root / "y/two.md", "");
  write_file(elsewhere / "out.md", "");
  // If x is met first, the walk goes on to x/to-y, whose to-x is x again and is stopped by its
  // inode; the plain y met later in the root is skipped as seen.
  fs::create_directory_symlink(root / "y", root / "x/to-y");  // a cycle through two links
  fs::create_directory_symlink(root / "x", root / "y/to-x");
  fs::create_directory_symlink(elsewhere.path(), root / "outside");
  // This link and config.md below resolve inside the root, yet to a hidden place, so neither is
  // taken.
  fs::create_directory_symlink(root / ".git", root / "repo");
  fs::create_symlink(elsewhere / "out.md", root / "out.md");
  fs::create_symlink(root / ".git/config.md", root / "config.md");
  // Notes are not told apart by inode, so a.md is reported under both names.
  fs::create_symlink(root / "a.md", root / "alias.md");

  const Walked w = walk(root, root, "");
  // x and y are each walked once, by whichever of their two names the walk met first.
  ASSERT_EQ(w.folders.size(), 3u);
  EXPECT_EQ(w.folders[0], "");
  const bool x_first = w.folders[1] == "x";
  EXPECT_EQ(w.folders[1], x_first ? "x" : "y");
  EXPECT_EQ(w.folders[2], x_first ? "x/to-y" : "y/to-x");
  const std::vector<std::string> expected =
      x_first
          ? std::vector<std::string>{"x/to-y|x/to-y/two.md", "x|x/one.md", "|a.md", "|alias.md", "|node_modules.md"}
          : std::vector<std::string>{"y/to-x|y/to-x/one.md", "y|y/two.md", "|a.md", "|alias.md", "|node_modules.md"};
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(w.notes, sorted);
}

TEST(NoteWalk, AFolderTheVisitorRefusesIsNotListedAndAStartOutsideWalksNothing) {
  TempDir dir, elsewhere;
  write_file(dir / "keep/a.md", "");
  write_file(dir / "skip/b.md", "");
  write_file(dir / "skip/deeper/c.md", "");
  write_file(elsewhere / "d.md", "");
  fs::create_directory_symlink(elsewhere.path(), dir / "out");

  // skip is offered and refused, so neither b.md nor the deeper folder is reached.
  const Walked pruned = walk(dir.path(), dir.path(), "", {"skip"});
  EXPECT_EQ(pruned.notes, (std::vector<std::string>{"keep|keep/a.md"}));
  EXPECT_EQ(pruned.folders, (std::vector<std::string>{"", "keep", "skip"}));

  // A walk of one folder, as after a folder appears: names stay relative to the notes folder.
  EXPECT_EQ(walk(dir.path(), dir / "skip", "skip").notes,
            (std::vector<std::string>{"skip/deeper|skip/deeper/c.md", "skip|skip/b.md"}));
  // The link leads outside, so the walk returns before the first callback; a missing root has no
  // real path and ends the same way.
  EXPECT_TRUE(walk(dir.path(), dir / "out", "out").folders.empty());
  EXPECT_TRUE(walk(dir / "missing", dir / "missing", "").folders.empty());
}

}  // namespace
}  // namespace kavro
