#include "mcp/note_paths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mcp/test_support.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Folder {
  TempDir dir;
  TempDir outside;
  fs::path notes = dir.path() / "notes";
  Folder() {
    write_file(notes / "inside.md", "inside");
    write_file(outside.path() / "secret.md", "secret");
    fs::create_symlink(outside.path(), notes / "out");
    fs::create_symlink(outside.path() / "secret.md", notes / "secret-link.md");
    fs::create_symlink(outside.path() / "missing.md", notes / "dangling.md");
    fs::create_directories(notes / "real");
    fs::create_symlink(notes / "real", notes / "in");
    write_file(notes / "real" / "n.md", "n");
  }
};

TEST(NotePaths, EveryToolPathStaysInsideTheNotesFolder) {
  Folder f;
  struct Case {
    const char* path;
    const char* error;  // "" when reading succeeds
  } cases[] = {
      {"inside.md", ""},
      {"in/n.md", ""},  // a link that stays inside is fine
      {"../x.md", "Invalid note path: ../x.md"},
      {"/etc/passwd.md", "Invalid note path: /etc/passwd.md"},
      {"a//b.md", "Invalid note path: a//b.md"},
      {"", "Invalid note path: "},
      {"a\x01.md", "Invalid note path: a\x01.md"},
      {".hidden.md", "Hidden files and folders can't be notes: .hidden.md"},
      {".git/config.md", "Hidden files and folders can't be notes: .git/config.md"},
      {"node_modules/x.md", "Notes can't live in a node_modules folder: node_modules/x.md"},
      {"notes.txt", "A note's name must end in .md, .markdown or .mdown: notes.txt"},
      {"README.MD", "A note's name must end in .md, .markdown or .mdown: README.MD"},
      {"out/secret.md", "That path leads outside the notes folder: out/secret.md"},
      {"secret-link.md", "That path leads outside the notes folder: secret-link.md"},
      {"dangling.md", "That path leads outside the notes folder: dangling.md"},
      {"missing.md", "No note at missing.md"},
      {"a\\b.md", "Note paths separate folders with \"/\", never a backslash: a\\b.md"},
  };
  for (const Case& c : cases) {
    auto text = read_note_file(f.notes, c.path);
    if (*c.error) {
      ASSERT_FALSE(text.ok()) << c.path;
      EXPECT_EQ(text.error(), c.error) << c.path;
    } else {
      EXPECT_TRUE(text.ok()) << c.path << ": " << text.error();
    }
  }
  // Writes through a link that leads out are refused and leave the outside untouched.
  for (const char* path : {"out/new.md", "secret-link.md", "dangling.md"}) {
    EXPECT_EQ(append_note_file(f.notes, path, "x").error(),
              std::string("That path leads outside the notes folder: ") + path);
  }
  EXPECT_EQ(create_note_file(f.notes, "out/new.md", "x").error(),
            "That path leads outside the notes folder: out/new.md");
  EXPECT_FALSE(fs::exists(f.outside.path() / "new.md"));
  EXPECT_FALSE(fs::exists(f.outside.path() / "missing.md"));
  EXPECT_EQ(read_file(f.outside.path() / "secret.md"), "secret");
}

TEST(NotePaths, CreateNeverReplacesAFile) {
  Folder f;
  EXPECT_TRUE(create_note_file(f.notes, "projects/2025/plan.md", "# Plan\n").ok());
  EXPECT_EQ(read_file(f.notes / "projects/2025/plan.md"), "# Plan\n");
  auto again = create_note_file(f.notes, "projects/2025/plan.md", "other");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "A note already exists at projects/2025/plan.md");
  EXPECT_EQ(read_file(f.notes / "projects/2025/plan.md"), "# Plan\n");
  EXPECT_EQ(create_note_file(f.notes, "dangling.md", "x").error(), "A note already exists at dangling.md");
}

// A planted link may stay inside the notes folder and still lead where the listing never goes.
TEST(NotePaths, LinksIntoHiddenPlacesAreNeitherReadNorWrittenThrough) {
  Folder f;
  write_file(f.notes / ".git/config", "[core]");
  fs::create_symlink(f.notes / ".git/config", f.notes / "config.md");
  fs::create_directory_symlink(f.notes / ".git", f.notes / "repo");
  const std::string refused = "That path leads outside the notes folder: ";
  EXPECT_EQ(read_note_file(f.notes, "config.md").error(), refused + "config.md");
  EXPECT_EQ(append_note_file(f.notes, "config.md", "\tfsmonitor = x").error(), refused + "config.md");
  EXPECT_EQ(create_note_file(f.notes, "repo/hooks.md", "x").error(), refused + "repo/hooks.md");
  EXPECT_EQ(append_note_file(f.notes, "repo/hooks.md", "x").error(), refused + "repo/hooks.md");
  EXPECT_EQ(read_file(f.notes / ".git/config"), "[core]");
  EXPECT_FALSE(fs::exists(f.notes / ".git/hooks.md"));
}

// Killed part-way, or out of space part-way, a new note is there whole or not at all.
TEST(NotePaths, CreateIsWholeOrNothingThroughACrashOrAFullDisk) {
  Folder f;
  const std::string text(32 << 20, 'n');
  for (int delay_us : {0, 500, 2000, 5000, 10000, 20000}) {
    fs::remove(f.notes / "big.md");
    const pid_t child = ::fork();
    if (child == 0) {
      auto made = create_note_file(f.notes, "big.md", text);
      ::_exit(made.ok() ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (fs::exists(f.notes / "big.md")) {
      EXPECT_EQ(fs::file_size(f.notes / "big.md"), text.size()) << "killed after " << delay_us << " µs";
    }
  }
  fs::remove(f.notes / "big.md");
  Result<void> made;
  {
    test_env::FileSizeLimit full_disk(4096);
    made = create_note_file(f.notes, "big.md", text);
  }
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "Couldn't create big.md: File too large (os error 27)");
  EXPECT_FALSE(fs::exists(f.notes / "big.md"));
  for (const auto& e : fs::directory_iterator(f.notes)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

// "invoice\u202Etxt.md" shows as "invoicedm.txt": the app makes no such name, nor does a client.
TEST(NotePaths, NewNamesWithTextDirectionControlsAreRefusedExistingOnesStayUsable) {
  Folder f;
  const std::string rlo = "invoice\u202Etxt.md";
  EXPECT_EQ(create_note_file(f.notes, rlo, "x").error(), "Invalid note path: " + rlo);
  EXPECT_EQ(append_note_file(f.notes, "a/\u2066x.md", "x").error(), "Invalid note path: a/\u2066x.md");
  EXPECT_FALSE(fs::exists(f.notes / rlo));
  EXPECT_FALSE(fs::exists(f.notes / "a"));
  write_file(f.notes / rlo, "old");
  ASSERT_TRUE(append_note_file(f.notes, rlo, "more").ok());
  EXPECT_EQ(read_file(f.notes / rlo), "old\nmore");
}

TEST(NotePaths, AppendAddsALineBreakOnlyWhereNeeded) {
  Folder f;
  struct Case {
    const char* before;  // nullptr: the note does not exist yet
    const char* after;
  } cases[] = {{"line", "line\nmore"}, {"line\n", "line\nmore"}, {"", "more"}, {nullptr, "more"}};
  for (const Case& c : cases) {
    fs::remove(f.notes / "log" / "a.md");
    if (c.before) write_file(f.notes / "log" / "a.md", c.before);
    ASSERT_TRUE(append_note_file(f.notes, "log/a.md", "more").ok());
    EXPECT_EQ(read_file(f.notes / "log" / "a.md"), c.after);
  }
}

TEST(NotePaths, ABackslashPathIsRefusedForWritingAndTouchesNothing) {
  Folder f;
  write_file(f.notes / "a\\b.md", "listed by no one");
  auto before = read_file(f.notes / "a\\b.md");
  EXPECT_FALSE(append_note_file(f.notes, "a\\b.md", "more").ok());
  EXPECT_FALSE(create_note_file(f.notes, "c\\d.md", "new").ok());
  EXPECT_FALSE(fs::exists(f.notes / "a")) << "the backslash was taken for a folder";
  EXPECT_FALSE(fs::exists(f.notes / "c"));
  EXPECT_EQ(read_file(f.notes / "a\\b.md"), before);
}

TEST(NotePaths, FolderPathsAreNormalisedAsTheAppDoesAndCheckedLikeNotePaths) {
  EXPECT_EQ(checked_folder("  /work/2025//plans/ ").value(), "work/2025/plans");
  EXPECT_EQ(checked_folder("/").value(), "");
  struct Case {
    const char* folder;
    const char* error;
  } cases[] = {
      {"../up", "Invalid folder path: ../up"},
      {"a/.git", "Hidden folders hold no notes: a/.git"},
      {"work\\2025", "Note paths separate folders with \"/\", never a backslash: work\\2025"},
  };
  for (const Case& c : cases) {
    auto r = checked_folder(c.folder);
    ASSERT_FALSE(r.ok()) << c.folder;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace kavro::mcp
