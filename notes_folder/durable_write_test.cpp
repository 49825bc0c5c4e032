#include "notes_folder/durable_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

#include "notes_folder/note_lock.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using namespace test_env;

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// The state a listing reports for the note, which is what a page then expects.
FileState listed_state(const fs::path& notes, const std::string& rel) { return file_state_of(stat_of(notes / rel)); }

// A note's save as the host makes it once the path has passed its checks.
Result<FileState> write_note(const fs::path& notes, std::string_view rel, std::string_view content,
                             const SaveRequest& request = {}) {
  return save_file(notes, notes / std::string(rel), rel, content, request);
}

TEST(SaveNote, ReplacesTheFileWholeKeepingItsModeAndReportsWhatTheListingSees) {
  TempDir dir;
  write_file(dir / "a.md", "old text");
  ::chmod((dir / "a.md").c_str(), 0640);
  auto before = stat_of(dir / "a.md");

  for (TempFile kind : {TempFile::unnamed, TempFile::dot_named}) {
    const std::string text = kind == TempFile::unnamed ? "new text, longer than before" : "x";
    auto saved = save_file(dir.path(), dir / "a.md", "a.md", text, {}, kind);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(dir / "a.md"), text);
    const auto after = stat_of(dir / "a.md");
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name: the old was never cut
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(saved.value(), file_state_of(after));
    EXPECT_EQ(saved.value(), listed_state(dir.path(), "a.md"));
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"a.md"});
    before = after;
  }
}

// A failure half-way through the text (a full disk; here the file-size limit, which fails the
// same write call without needing a mount) leaves the old file as it was, and no temporary.
TEST(SaveNote, FailureMidWriteLeavesTheOldFileExactly) {
  TempDir dir;
  const std::string old_text = "the old text stays whole";
  write_file(dir / "a.md", old_text);
  const auto before = stat_of(dir / "a.md");
  const std::string big(std::size_t{64} * 1024, 'n');

  std::vector<Result<FileState>> results;
  {
    test_env::FileSizeLimit full_disk(4096);
    for (TempFile kind : {TempFile::unnamed, TempFile::dot_named}) {
      results.push_back(save_file(dir.path(), dir / "a.md", "a.md", big, {}, kind));
      results.push_back(save_file(dir.path(), dir / "new.md", "new.md", big, {}, kind));
    }
  }

  for (const auto& r : results) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "File too large (os error 27)");
  }
  EXPECT_EQ(read_file(dir / "a.md"), old_text);
  EXPECT_EQ(stat_of(dir / "a.md").st_ino, before.st_ino);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"a.md"});
}

TEST(SaveNote, RefusesToReplaceAFileThatChangedSinceItWasSeen) {
  TempDir dir;
  const fs::path file = dir / "a.md";
  const struct {
    const char* change;
    std::function<void()> act;
    std::string error;
  } cases[] = {
      {"appended", [&] { std::ofstream(file, std::ios::app) << " more"; },
       "Changed on disk: a.md was changed by another program"},
      {"replaced by a rename",
       [&] {
         write_file(dir / "other", "seen");
         fs::rename(dir / "other", file);
       },
       "Changed on disk: a.md was changed by another program"},
      {"removed", [&] { fs::remove(file); }, "Changed on disk: a.md was removed by another program"},
  };
  for (const auto& c : cases) {
    write_file(file, "seen");
    const FileState seen = listed_state(dir.path(), "a.md");
    c.act();
    const auto disk = read_file(file);
    auto r = write_note(dir.path(), "a.md", "mine", {seen, false});
    ASSERT_FALSE(r.ok()) << c.change;
    EXPECT_EQ(r.error(), c.error) << c.change;
    EXPECT_EQ(read_file(file), disk) << c.change;  // their text is still there
  }
  write_file(file, "seen");
  const FileState seen = listed_state(dir.path(), "a.md");
  auto r = write_note(dir.path(), "a.md", "mine", {seen, false});
  ASSERT_TRUE(r.ok()) << r.error();
  // The state a save returns is what the next save expects.
  ASSERT_TRUE(write_note(dir.path(), "a.md", "mine again", {r.value(), false}).ok());
  EXPECT_EQ(read_file(file), "mine again");
}

// Writing and flushing the new text takes a while; another program that takes no lock may
// write the file meanwhile, in place or by renaming its own file over it.
TEST(SaveNote, AFileChangedWhileTheNewTextIsWrittenIsNotReplaced) {
  TempDir dir;
  const fs::path file = dir / "a.md";
  const struct {
    const char* change;
    std::function<void()> act;
  } cases[] = {
      {"rewritten in place", [&] { std::ofstream(file, std::ios::trunc) << "seen, and theirs"; }},
      {"appended", [&] { std::ofstream(file, std::ios::app) << " more"; }},
      {"replaced by a rename",
       [&] {
         write_file(dir / "other", "theirs");
         fs::rename(dir / "other", file);
       }},
  };
  for (const auto& c : cases) {
    write_file(file, "seen");
    SaveRequest request{listed_state(dir.path(), "a.md"), false, c.act};
    auto r = write_note(dir.path(), "a.md", "mine", request);
    ASSERT_FALSE(r.ok()) << c.change;
    EXPECT_EQ(r.error(), "Changed on disk: a.md was changed by another program") << c.change;
    EXPECT_NE(read_file(file), "mine") << c.change;
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"a.md"}) << c.change;
  }
  // Nothing changed meanwhile: the save goes through.
  write_file(file, "seen");
  auto r = write_note(dir.path(), "a.md", "mine", {listed_state(dir.path(), "a.md"), false, [] {}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(file), "mine");
}

// A file the listing skipped (not UTF-8) or a dangling link is still "something there".
TEST(SaveNote, ExclusiveCreateNeverReplacesAnything) {
  TempDir dir;
  write_file(dir / "Legacy.md", "caf\xe9 in Latin-1");
  fs::create_symlink(dir / "nowhere", dir / "dangling.md");
  for (const char* rel : {"Legacy.md", "dangling.md"}) {
    auto r = write_note(dir.path(), rel, "new note", {std::nullopt, true});
    ASSERT_FALSE(r.ok()) << rel;
    EXPECT_EQ(r.error(), std::string("A note already exists at ") + rel);
  }
  EXPECT_EQ(read_file(dir / "Legacy.md"), "caf\xe9 in Latin-1");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  auto r = write_note(dir.path(), "Legacy-2.md", "new note", {std::nullopt, true});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(dir / "Legacy-2.md"), "new note");
}

TEST(SaveNote, HardLinkedFilesAreWrittenInPlaceSoTheLinksStayOne) {
  TempDir dir;
  write_file(dir / "a.md", "shared");
  fs::create_hard_link(dir / "a.md", dir / "b.md");
  ASSERT_TRUE(write_note(dir.path(), "a.md", "both see this").ok());
  EXPECT_EQ(read_file(dir / "b.md"), "both see this");
  ASSERT_TRUE(write_note(dir.path(), "b.md", "short").ok());
  EXPECT_EQ(read_file(dir / "a.md"), "short");
  EXPECT_EQ(stat_of(dir / "a.md").st_nlink, 2u);
}

TEST(SaveNote, LinksAreWrittenThroughOnlyToFilesInsideTheNotesFolder) {
  TempDir dir;
  const fs::path notes = dir / "notes";
  write_file(notes / "real/target.md", "inside");
  write_file(dir / "secret", "outside");
  fs::create_symlink("real/target.md", notes / "alias.md");
  fs::create_symlink(dir / "secret", notes / "todo.md");

  ASSERT_TRUE(write_note(notes, "alias.md", "through the link").ok());
  EXPECT_TRUE(fs::is_symlink(notes / "alias.md"));
  EXPECT_EQ(read_file(notes / "real/target.md"), "through the link");

  auto r = write_note(notes, "todo.md", "planted");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "This note is a link to a file outside the notes folder, so Kavro does not write it: todo.md");
  EXPECT_EQ(read_file(dir / "secret"), "outside");
}

// Runs `fn` as an ordinary user: root may write read-only files, so the refusal is checked
// without root's privilege. Returns the error text, or "ok".
std::string as_unprivileged(const std::function<Result<FileState>()>& fn) {
  if (::geteuid() != 0) {
    auto r = fn();
    return r ? "ok" : r.error();
  }
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = "could not drop privileges";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      auto r = fn();
      out = r ? "ok" : r.error();
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

TEST(SaveNote, ReadOnlyNoteIsRefusedWithThePermissionError) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  write_file(dir / "ro.md", "keep me");
  write_file(dir / "rw.md", "change me");
  ::chmod((dir / "ro.md").c_str(), 0444);
  ::chmod((dir / "rw.md").c_str(), 0666);
  EXPECT_EQ(as_unprivileged([&] { return write_note(dir.path(), "ro.md", "lost?"); }),
            "Permission denied (os error 13)");
  EXPECT_EQ(read_file(dir / "ro.md"), "keep me");
  // A file the user may write, owned by someone else, keeps its owner: it is written in place.
  const auto owner = stat_of(dir / "rw.md").st_uid;
  EXPECT_EQ(as_unprivileged([&] { return write_note(dir.path(), "rw.md", "changed"); }), "ok");
  EXPECT_EQ(read_file(dir / "rw.md"), "changed");
  EXPECT_EQ(stat_of(dir / "rw.md").st_uid, owner);
}

std::optional<std::string> xattr_of(const fs::path& p, const char* name) {
  char buf[256];
  const ssize_t n = ::getxattr(p.c_str(), name, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// An access ACL in the kernel's form: header, then (tag, perm, id) entries sorted by tag.
std::string access_acl(uid_t reader) {
  std::string acl;
  auto put = [&acl](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);
  const std::uint32_t none = 0xffffffff;
  for (auto [tag, perm, id] : {std::tuple{0x01u, 6u, none},
                               {0x02u, 4u, std::uint32_t(reader)},
                               {0x04u, 4u, none},
                               {0x10u, 4u, none},
                               {0x20u, 0u, none}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return acl;
}

// Tags, sync tools and shared folders keep what they set on a note across Kavro's saves.
TEST(SaveNote, KeepsTheUsersAttributesAndTheAccessAcl) {
  TempDir dir;
  const fs::path note = dir / "a.md";
  write_file(note, "old text");
  const std::string tag = "blue", acl = access_acl(4242);
  if (::setxattr(note.c_str(), "user.kavro-test.tag", tag.data(), tag.size(), 0) != 0 ||
      ::setxattr(note.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the temporary folder's file system has no user attributes or ACLs: " << std::strerror(errno);
  const auto acl_set = xattr_of(note, "system.posix_acl_access");
  auto before = stat_of(note);

  for (TempFile kind : {TempFile::unnamed, TempFile::dot_named}) {
    auto saved = save_file(dir.path(), note, "a.md", "new text", {}, kind);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(note), "new text");
    EXPECT_NE(stat_of(note).st_ino, before.st_ino);  // still replaced whole, not written in place
    EXPECT_EQ(xattr_of(note, "user.kavro-test.tag"), tag);
    EXPECT_EQ(xattr_of(note, "system.posix_acl_access"), acl_set);
    EXPECT_EQ(stat_of(note).st_mode & 07777, before.st_mode & 07777);
    before = stat_of(note);
  }
}

// kavro-mcp appends under the same lock, so an append cannot slip between a save's check of
// the file and its rename over it.
TEST(SaveNote, WaitsForTheLockAndThenSeesTheAppendMadeUnderIt) {
  TempDir dir;
  write_file(dir / "a.md", "seen");
  const FileState seen = listed_state(dir.path(), "a.md");
  int err = 0;
  auto lock = NoteFileLock::acquire(dir / "a.md", O_WRONLY | O_APPEND, err);
  ASSERT_TRUE(lock.ok()) << lock.error();

  std::atomic<bool> done{false};
  std::optional<Result<FileState>> saved;
  std::thread save([&] {
    saved.emplace(write_note(dir.path(), "a.md", "mine", {seen, false}));
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done) << "the save did not wait for the lock";
  ASSERT_EQ(::write(lock->fd(), "\nappended", 9), 9);
  lock = Error{"released"};
  save.join();
  ASSERT_TRUE(saved && !saved->ok());
  EXPECT_EQ(saved->error(), "Changed on disk: a.md was changed by another program");
  EXPECT_EQ(read_file(dir / "a.md"), "seen\nappended");
}

TEST(SweepSaveTemps, RemovesOnlyWhatACrashedSaveLeft) {
  TempDir dir;
  write_file(dir / ".a.md.kavro-save-abc123xy.tmp", "left by a crash");
  write_file(dir / "sub/.b.md.kavro-save-00000000.tmp", "deeper");
  write_file(dir / ".notes.md", "the user's own dot file");
  write_file(dir / "a.md", "note");
  write_file(dir / ".git/.x.kavro-save-abc123xy.tmp", "not ours to touch");
  sweep_save_temps(dir.path());
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{".git", ".notes.md", "a.md", "sub"}));
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
  EXPECT_TRUE(fs::exists(dir / ".git/.x.kavro-save-abc123xy.tmp"));
}

}  // namespace
}  // namespace kavro
