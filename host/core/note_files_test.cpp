/*
 * Exercises the note listing and the write, delete, rename and folder operations against real
 * temporary directories, checking both the returned Result and what is left on disk. A typical
 * test plants files with write_file, which goes around the path rules, calls an operation, then
 * looks again with list_notes or read_file. The rules for listing and for writing are tested as a
 * pair: hidden folders, node_modules and links leading outside are skipped by the one and refused
 * by the other. Many refusals are compared by their exact text, so rewording a message means
 * changing the expectations here. The fixtures need a file system with symbolic links, named pipes
 * and file names that are not UTF-8.
 */
#include "host/core/note_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "notes_folder/note_links.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using test_env::read_file;
using test_env::TempDir;
using test_env::write_file;

// A note reduced to where it was found, without content and state, so that a whole walk can be
// compared with a literal list. The defaulted comparison covers all three members.
struct Listed {
  std::string path, name;
  std::optional<std::string> folder;
  bool operator==(const Listed&) const = default;
};

// gtest finds this by argument-dependent lookup, so a failed comparison prints paths instead of
// raw bytes. A top-level note prints "null" as its folder; that affects the message, not the
// comparison.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << l.path << " (" << l.name << ", " << l.folder.value_or("null") << ")";
}

// Keeps the order of the input, so comparing a summary with a list also checks the sorting. The
// path comes first here, while NoteFile starts with the name.
std::vector<Listed> summary(const std::vector<NoteFile>& notes) {
  std::vector<Listed> out;
  for (const auto& n : notes) out.push_back({n.path, n.name, n.folder});
  return out;
}

TEST(ListNotes, WalksWhatANotesFolderHolds) {
  TempDir dir;
  const fs::path& root = dir.path();
  write_file(root / "B.md", "b");
  write_file(root / "a.md", "a");
  write_file(root / "c.md", "c");
  write_file(root / "notes.markdown", "m");
  write_file(root / "projects/notes.mdown", "d");
  write_file(root / "projects/2025/plan.v2.md", "p");
  // The extension is matched by case: "README.MD" is left out although "B.md", with its upper-case
  // stem, is listed.
  write_file(root / "README.MD", "upper case is not a note");
  write_file(root / "todo.txt", "not a note");
  write_file(root / ".hidden.md", "hidden");
  write_file(root / ".git/HEAD.md", "hidden folder");
  write_file(root / "node_modules/pkg/readme.md", "skipped");
  write_file(root / "deep/node_modules/x.md", "skipped at any depth");
  // The byte E9 opens a three-byte UTF-8 sequence, but a space follows it, so the content is not
  // valid UTF-8 and the file is left out.
  write_file(root / "bad.md", "caf\xe9 latin-1");
  write_file(root / "back\\slash.md", "listed as back/slash.md it would name another file");
  write_file(root / "odd\xff.md", "listed as odd\uFFFD.md it would name another file");
  fs::create_directories(root / "empty.md");   // a folder named like a note
  ::mkfifo((root / "pipe.md").c_str(), 0644);  // would block a plain read
  // A link back up does not loop (links that lead outside: LinksLeadingOutside below).
  fs::create_directory_symlink(root, root / "projects/loop");

  const auto notes = list_notes(root);

  // The order is that of the lower-cased paths: "B.md" falls between "a.md" and "c.md", where a
  // plain byte order would put it first. In "projects/", "2025" comes before "notes.mdown" because
  // digits sort before letters.
  const std::vector<Listed> expected = {
      {"a.md", "a", std::nullopt},
      {"B.md", "B", std::nullopt},
      {"c.md", "c", std::nullopt},
      {"notes.markdown", "notes", std::nullopt},
      {"projects/2025/plan.v2.md", "plan.v2", "projects/2025"},
      {"projects/notes.mdown", "notes", "projects"},
  };
  EXPECT_EQ(summary(notes), expected);
  // The stem loses just its last extension: "plan.v2.md" is named "plan.v2".
  const auto plan = std::find_if(notes.begin(), notes.end(), [](auto& n) { return n.name == "plan.v2"; });
  ASSERT_NE(plan, notes.end());
  EXPECT_EQ(plan->content, "p");
}

TEST(ListNotes, CycleThroughTwoLinksIsWalkedOnce) {
  TempDir dir;
  write_file(dir / "x/one.md", "1");
  write_file(dir / "y/two.md", "2");
  fs::create_directory_symlink(dir / "y", dir / "x/to-y");
  fs::create_directory_symlink(dir / "x", dir / "y/to-x");
  const auto notes = list_notes(dir.path());
  // Each real folder once: whichever way the walk met it first.
  ASSERT_EQ(notes.size(), 2u);
  // The paths depend on which folder the walk enters first, but the joined text does not. Sorted,
  // "x/one.md" precedes "x/to-y/two.md" and "y/to-x/one.md" precedes "y/two.md", so the note
  // holding "1" comes first either way.
  EXPECT_EQ(notes[0].content + notes[1].content, "12");
}

// Large folders are read on several threads: every text must stay with its own path.
TEST(ListNotes, ManyNotesKeepTheirOwnTexts) {
  TempDir dir;
  // Spreads the files over seven folders, f0 to f6, so the walk has several directories to gather
  // from.
  for (int i = 0; i < 1500; ++i) {
    const std::string rel = "f" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".md";
    // A good file holds its own relative path, which exposes a text attached to the wrong note.
    // When i is a multiple of 100 the text ends in a lone C3, the first half of a two-byte
    // sequence, and the file must be dropped.
    write_file(dir / rel, i % 100 == 0 ? std::string("bad \xc3") : rel);
  }
  const auto notes = list_notes(dir.path());
  // 1500 files less the 15 bad ones (0, 100, ... 1400).
  EXPECT_EQ(notes.size(), 1485u);
  for (const auto& n : notes) ASSERT_EQ(n.content, n.path);
  // Comparing raw paths is enough here: they are lower-case ASCII, so lower-casing changes
  // nothing.
  EXPECT_TRUE(std::is_sorted(notes.begin(), notes.end(), [](auto& a, auto& b) { return a.path < b.path; }));
}

TEST(ListNotes, MissingFolderIsEmpty) {
  TempDir dir;
  // The listing itself reports no error for a missing folder. A caller that must tell a missing
  // folder from an empty one has to ask check_notes_folder.
  EXPECT_TRUE(list_notes(dir / "nowhere").empty());
}

TEST(SortNotes, ComparesFullyLowerCasedPathsAndKeepsTiesInWalkOrder) {
  std::vector<NoteFile> notes;
  // "a.md" is put in before "A.md" on purpose. Both lower-case to the same key, so a stable sort
  // keeps them in this order, while breaking the tie by bytes would put "A.md" first.
  for (const char* p : {"Ωmega.md", "alpha.md", "a.md", "A.md", "ωb.md", "İx.md", "iz.md", "Zed.md"})
    notes.push_back({"", p, std::nullopt, p});
  sort_notes(notes);
  std::vector<std::string> paths;
  for (const auto& n : notes) paths.push_back(n.path);
  // "İ" lower-cases to "i" + U+0307, which sorts after "iz"; Greek sorts after Latin.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"a.md", "A.md", "alpha.md", "iz.md", "İx.md", "Zed.md", "ωb.md", "Ωmega.md"}));
}

TEST(NoteFileJson, HasTheFourMembersWithNullFolderAtTheTop) {
  // The state is left unset, and the expected object has no "state" member: an unknown state is
  // omitted, not written as null, whereas a missing folder is written as null.
  EXPECT_EQ(to_json(NoteFile{"a", "a.md", std::nullopt, "x"}),
            nlohmann::json::parse(R"({"name":"a","path":"a.md","folder":null,"content":"x"})"));
  // The temporary vector selects the overload that moves the texts, so this checks that moving
  // yields the same JSON shape.
  EXPECT_EQ(to_json(std::vector<NoteFile>{{"b", "f/b.md", "f", ""}}),
            nlohmann::json::parse(R"([{"name":"b","path":"f/b.md","folder":"f","content":""}])"));
}

TEST(WriteNote, CreatesFoldersAndWritesBytesAsGiven) {
  TempDir dir;
  // The length is given because the text contains a NUL, at which construction from a plain
  // literal would stop. In bytes: 8 for "# Plan" with CR LF, 8 for the four Arabic letters, 1 for
  // the newline, 1 for the NUL and 4 for "tail", 22 in all.
  const std::string text("# Plan\r\nكلمة\n\0tail", 22);
  ASSERT_TRUE(write_note(dir.path(), "projects/2025/plan.md", text).ok());
  EXPECT_EQ(read_file(dir / "projects/2025/plan.md"), text);
  // The default SaveRequest lets a write replace an existing note without naming the state it had.
  ASSERT_TRUE(write_note(dir.path(), "projects/2025/plan.md", "short").ok());
  EXPECT_EQ(read_file(dir / "projects/2025/plan.md"), "short");  // truncated, not overlaid

  const auto notes = list_notes(dir.path());
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(summary(notes)[0], (Listed{"projects/2025/plan.md", "plan", "projects/2025"}));

  // A backslash alone does not make a path invalid, so this write succeeds even though the listing
  // will not show the file.
  ASSERT_TRUE(write_note(dir.path(), "a\\b.md", "b").ok());
  EXPECT_EQ(read_file(dir / "a\\b.md"), "b");  // one file with a backslash in its name
  // Listed as "a/b.md" it would name another file, so it is left out.
  EXPECT_EQ(summary(list_notes(dir.path())), (std::vector<Listed>{{"projects/2025/plan.md", "plan", "projects/2025"}}));
}

// A restored backup once wrote a note to .git/config, and the next git status ran its command.
TEST(NoteTargets, PlacesTheListingSkipsAreNeverWrittenDeletedOrRenamedInto) {
  TempDir dir;
  write_file(dir / ".git/config", "[core]\n");
  write_file(dir / ".git/index", "idx");
  write_file(dir / "a.md", "a");
  // Covers a hidden folder, a hidden file and node_modules, at the top and deeper. "a\.git\config"
  // is one file name on disk, but its hidden part shows once backslashes are read as separators.
  // ".../x.md" is refused although "..." is not the parent folder.
  const char* unlisted[] = {
      ".git/config",     ".hidden.md", "notes/.obsidian/app.md", "node_modules/x.md", "docs/node_modules/y.md",
      "a\\.git\\config", ".../x.md"};
  for (const char* path : unlisted) {
    EXPECT_FALSE(is_listable_rel(path)) << path;
    // Generic because the three operations return different Result types; it reduces them to one
    // comparable string.
    const auto error_of = [](const auto& r) { return r.ok() ? std::string("ok") : r.error(); };
    EXPECT_EQ(error_of(write_note(dir.path(), path, "[core]\n\tfsmonitor = touch pwned\n")), "Invalid note path")
        << path;
    EXPECT_EQ(error_of(delete_note(dir.path(), path)), "Invalid note path") << path;
    // The source is a valid, existing note, so the refusal can come only from the target.
    EXPECT_EQ(error_of(rename_note(dir.path(), "a.md", path)), "Invalid note path") << path;
  }
  EXPECT_EQ(read_file(dir / ".git/config"), "[core]\n");
  EXPECT_EQ(read_file(dir / ".git/index"), "idx");
  EXPECT_EQ(read_file(dir / "a.md"), "a");
  // The refusal must come before the target's parent folders are made, or an empty node_modules
  // would be left behind.
  EXPECT_FALSE(fs::exists(dir / "node_modules"));
  // Near misses that must stay usable: dots inside a name, and node_modules as a file's stem
  // instead of a folder's whole name.
  for (const char* listable : {"a.md", "x.y/node_modules.md", "b/c..d.md", "node_modules.md"})
    EXPECT_TRUE(is_listable_rel(listable)) << listable;

  // A note an earlier version left at such a path can still be moved out to a listed one.
  write_file(dir / ".old/kept.md", "kept");
  // The listing rule binds the target of a rename but not its source.
  ASSERT_TRUE(rename_note(dir.path(), ".old/kept.md", "kept.md").ok());
  EXPECT_EQ(read_file(dir / "kept.md"), "kept");
}

TEST(NoteTargets, NewPathsWithBidiControlsAreRefusedExistingOnesStayUsable) {
  TempDir dir;
  const std::string rlo = "invoice\u202Etxt.md";  // shows as "invoicedm.txt"
  // The control is tried inside a file name, at the start of a name within a folder, and as the
  // very first character.
  for (const std::string& path : {rlo, std::string("a/\u2066x.md"), std::string("\u202Ab.md")}) {
    auto r = write_note(dir.path(), path, "x");
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "Invalid note path");
  }
  write_file(dir / "a.md", "a");
  EXPECT_FALSE(rename_note(dir.path(), "a.md", rlo).ok());
  EXPECT_TRUE(write_note(dir.path(), "\u200Fmark.md", "RLM is not a control").ok());

  // Planted directly, since write_note would refuse to create this name.
  write_file(dir / rlo, "old");
  // The three are "a.md", the note with the right-to-left mark and the planted one: the listing
  // does not filter out bidi controls.
  ASSERT_EQ(list_notes(dir.path()).size(), 3u);
  // The same path was refused above while no file stood there. Its existence is what makes the
  // write acceptable, so a user can still edit and rename such a note.
  EXPECT_TRUE(write_note(dir.path(), rlo, "edited").ok());
  EXPECT_EQ(read_file(dir / rlo), "edited");
  ASSERT_TRUE(rename_note(dir.path(), rlo, "invoice.md").ok());
  EXPECT_EQ(read_file(dir / "invoice.md"), "edited");
}

TEST(WriteNote, RejectsUnsafePathsAndReportsFileErrors) {
  TempDir dir;
  // Deliberately not created yet: the bad paths below must be reported as "Invalid note path", not
  // as an unavailable folder, which fixes the order of the two checks.
  const fs::path notes = dir / "notes";
  for (const char* bad : {"../x.md", "/etc/x.md", "a//b.md", "a/./b.md", "notes/", ""}) {
    auto r = write_note(notes, bad, "x");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Invalid note path") << bad;
  }
  EXPECT_FALSE(fs::exists(notes));
  // This is where "../x.md" would have landed, one level above the notes folder.
  EXPECT_FALSE(fs::exists(dir / "x.md"));

  fs::create_directories(notes / "folder.md");
  write_file(notes / "file.md", "keep");
  // Both paths pass the path rules and fail at the file system, so the expected texts carry the
  // Linux error numbers: 21 for a directory in the file's place, 20 for a file used as a folder.
  const struct {
    const char* path;
    const char* error;
  } failures[] = {
      {"folder.md", "Is a directory (os error 21)"},
      {"file.md/inner.md", "Not a directory (os error 20)"},
  };
  for (const auto& f : failures) {
    auto r = write_note(notes, f.path, "x");
    ASSERT_FALSE(r.ok()) << f.path;
    EXPECT_EQ(r.error(), f.error) << f.path;
  }
  EXPECT_EQ(read_file(notes / "file.md"), "keep");
}

TEST(DeleteNote, RemovesForGoodMissingIsFineFoldersAreErrors) {
  TempDir dir;
  write_file(dir / "f/a.md", "a");
  ASSERT_TRUE(delete_note(dir.path(), "f/a.md").ok());
  EXPECT_FALSE(fs::exists(dir / "f/a.md"));
  EXPECT_TRUE(fs::is_directory(dir / "f"));  // left empty, not removed
  EXPECT_TRUE(delete_note(dir.path(), "f/a.md").ok());
  EXPECT_TRUE(delete_note(dir.path(), "never/was.md").ok());

  // "f" has no note extension, yet the error comes from the file system and not from the path
  // check. delete_note therefore does not insist on a note's extension, but it will not remove a
  // folder, even an empty one.
  auto r = delete_note(dir.path(), "f");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  r = delete_note(dir.path(), "../a.md");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Invalid note path");
}

TEST(RenameNote, MovesIntoNewFoldersAndToleratesAMissingSource) {
  TempDir dir;
  write_file(dir / "a.md", "a");
  ASSERT_TRUE(rename_note(dir.path(), "a.md", "archive/a.md").ok());
  EXPECT_FALSE(fs::exists(dir / "a.md"));
  EXPECT_EQ(read_file(dir / "archive/a.md"), "a");

  ASSERT_TRUE(rename_note(dir.path(), "gone.md", "later/gone.md").ok());
  EXPECT_TRUE(fs::is_directory(dir / "later"));  // the target's folder is made first
  EXPECT_FALSE(fs::exists(dir / "later/gone.md"));

  // Renaming a note to its own path succeeds, although a file already stands at the target. The
  // check for an existing target must let this case through and leave the file intact.
  ASSERT_TRUE(rename_note(dir.path(), "archive/a.md", "archive/a.md").ok());
  EXPECT_EQ(read_file(dir / "archive/a.md"), "a");

  // One bad source and one bad target, because both sides are checked.
  for (auto [from, to] : {std::pair{"../a.md", "b.md"}, std::pair{"archive/a.md", "b//c.md"}}) {
    auto r = rename_note(dir.path(), from, to);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid note path");
  }
  EXPECT_EQ(read_file(dir / "archive/a.md"), "a");
}

TEST(RenameNote, NeverReplacesAnExistingFile) {
  TempDir dir;
  write_file(dir / "a.md", "mine");
  write_file(dir / "b.md", "theirs");
  fs::create_directories(dir / "folder.md");
  // A check that follows links would report nothing at this path and let the rename replace the
  // link. The name itself has to count as taken.
  fs::create_symlink(dir / "nowhere", dir / "dangling.md");
  for (const char* target : {"b.md", "folder.md", "dangling.md"}) {
    auto r = rename_note(dir.path(), "a.md", target);
    ASSERT_FALSE(r.ok()) << target;
    EXPECT_EQ(r.error(), std::string("A note already exists at ") + target);
  }
  EXPECT_EQ(read_file(dir / "a.md"), "mine");
  EXPECT_EQ(read_file(dir / "b.md"), "theirs");
  // The source must not be moved inside a folder that bears the target's name.
  EXPECT_TRUE(fs::is_empty(dir / "folder.md"));
}

// One rule for links: followed only when they lead to something inside the notes folder.
TEST(NoteLinks, LinksLeadingOutsideAreNeitherListedNorWrittenThrough) {
  TempDir dir;
  // A second temporary directory stands for everything outside the notes folder; the checks near
  // the end confirm that its files kept their contents.
  TempDir elsewhere;
  const fs::path& root = dir.path();
  write_file(elsewhere / "secret", "private key");
  write_file(elsewhere / "bashrc", "export PATH");
  write_file(elsewhere / "shared/shared.md", "outside note");
  write_file(root / "projects/plan.md", "p");
  fs::create_symlink(elsewhere / "secret", root / "ideas.md");
  fs::create_symlink(elsewhere / "bashrc", root / "todo.md");
  fs::create_directory_symlink(elsewhere / "shared", root / "linked");
  fs::create_symlink(root / "projects/plan.md", root / "alias.md");
  fs::create_directory_symlink(root / "projects", root / "work");
  fs::create_symlink(root / "nowhere.md", root / "dangling.md");
  // Inside, but into places the listing skips: a cloned folder can carry these too.
  write_file(root / ".git/config", "[core]");
  fs::create_symlink(root / ".git/config", root / "config.md");
  fs::create_directory_symlink(root / ".git", root / "repo");

  std::vector<std::string> paths;
  for (const auto& n : list_notes(root)) paths.push_back(n.path);
  // Links inside are followed; the folder is walked once, by whichever name came first.
  ASSERT_EQ(paths.size(), 2u);
  // "alias.md" and the plan it points to are both listed: a folder is walked once however many
  // links reach it, but a link to a file counts as a note of its own.
  EXPECT_EQ(paths[0], "alias.md");
  EXPECT_TRUE(paths[1] == "projects/plan.md" || paths[1] == "work/plan.md") << paths[1];

  const std::string refused = "That path leads outside the notes folder: ";
  const auto error_of = [](const auto& result) { return result.ok() ? std::string("(succeeded)") : result.error(); };
  // The operations run while this array is being initialised, in the order written, and before the
  // first comparison. The checks on disk further down therefore see the combined result of them
  // all. A path that is itself a link to an outside file gets the longer message; one whose folder
  // leads outside gets the shorter one.
  const struct {
    const char* what;
    std::string error, expected;
  } cases[] = {
      {"write through a file link", error_of(write_note(root, "todo.md", "pwned")),
       "This note is a link to a file outside the notes folder, so Kavro does not write it: todo.md"},
      {"write into a linked folder", error_of(write_note(root, "linked/new.md", "x")), refused + "linked/new.md"},
      {"write a new folder in a linked one", error_of(write_note(root, "linked/a/b.md", "x")),
       refused + "linked/a/b.md"},
      {"delete in a linked folder", error_of(delete_note(root, "linked/shared.md")), refused + "linked/shared.md"},
      {"rename out of a linked folder", error_of(rename_note(root, "linked/shared.md", "mine.md")),
       refused + "linked/shared.md"},
      {"rename into a linked folder", error_of(rename_note(root, "projects/plan.md", "linked/plan.md")),
       refused + "linked/plan.md"},
      {"write through a link into .git", error_of(write_note(root, "config.md", "[core]\n\tfsmonitor = x")),
       "This note is a link to a file outside the notes folder, so Kavro does not write it: config.md"},
      {"write into a folder linked to .git", error_of(write_note(root, "repo/hooks.md", "x")),
       refused + "repo/hooks.md"},
      {"make a folder in a linked one", error_of(create_folder(root, "linked/sub")), refused + "linked/sub"},
      {"remove a linked folder", error_of(remove_empty_folder(root, "linked")), refused + "linked"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, c.expected) << c.what;
  EXPECT_FALSE(write_note(root, "dangling.md", "x").ok()) << "written through a dangling link";
  EXPECT_EQ(read_file(elsewhere / "bashrc"), "export PATH");
  EXPECT_EQ(read_file(elsewhere / "shared/shared.md"), "outside note");
  EXPECT_FALSE(fs::exists(elsewhere / "shared/new.md"));
  // Writing to a dangling link must not create the file it points to, even though that place is
  // inside the notes folder.
  EXPECT_FALSE(fs::exists(root / "nowhere.md"));
  EXPECT_EQ(read_file(root / ".git/config"), "[core]");
  EXPECT_FALSE(fs::exists(root / ".git/hooks.md"));
  EXPECT_EQ(read_file(root / "projects/plan.md"), "p");

  // Inside, links work as files do; deleting a link removes the link, never its target.
  ASSERT_TRUE(write_note(root, "work/plan.md", "through the link").ok());
  // Read through the real folder to show that the write reached the file behind the link.
  EXPECT_EQ(read_file(root / "projects/plan.md"), "through the link");
  // Deleting is allowed here although writing through such a link is refused, because removing the
  // link does not touch what it points to.
  ASSERT_TRUE(delete_note(root, "ideas.md").ok());
  EXPECT_EQ(read_file(elsewhere / "secret"), "private key");
}

TEST(LibraryFolders, AreMadeAndRemovedOnlyWhereTheListingWalks) {
  TempDir dir;
  const fs::path& root = dir.path();
  ASSERT_TRUE(create_folder(root, "work/2024").ok());
  EXPECT_TRUE(fs::is_directory(root / "work/2024"));
  EXPECT_TRUE(create_folder(root, "work").ok()) << "an existing folder is no error";
  // Both functions apply the same rule, so a folder that could not be made here cannot be removed
  // here either.
  for (const char* bad : {".private", "node_modules", "work/.cache", "a/../b", "", "/tmp/x", "a//b"}) {
    const auto made = create_folder(root, bad);
    ASSERT_FALSE(made.ok()) << bad;
    EXPECT_EQ(made.error(), "Invalid note path") << bad;
    EXPECT_FALSE(remove_empty_folder(root, bad).ok()) << bad;
  }
  EXPECT_FALSE(fs::exists(root / ".private"));
  EXPECT_FALSE(fs::exists(root / "node_modules"));

  write_file(root / "work/plan.md", "p");
  // Removes the last folder of the path and leaves its parent "work", which the next steps still
  // need.
  ASSERT_TRUE(remove_empty_folder(root, "work/2024").ok());
  EXPECT_FALSE(fs::exists(root / "work/2024"));
  // Success does not mean the folder is gone. A caller that needs to know has to look at the disk.
  ASSERT_TRUE(remove_empty_folder(root, "work").ok()) << "a folder with a note is left, quietly";
  EXPECT_EQ(read_file(root / "work/plan.md"), "p");
  EXPECT_TRUE(remove_empty_folder(root, "never-made").ok());

  // Missing parents are created below the notes folder, but the notes folder itself is not.
  const auto missing = create_folder(root / "gone", "work");
  ASSERT_FALSE(missing.ok());
  // rfind with position 0 can match only at the start, so this tests for the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(missing.error().rfind(kNotesFolderUnavailable, 0), 0u) << missing.error();
}

}  // namespace
}  // namespace kavro
