// The watcher thread on real folders: real inotify, the real loop, real time.
#include "host/shell/linux/inotify_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "host/shell/linux/watcher.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Recorder : EventSink {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Clock::time_point> times;

  void emit(const std::string& name) override {
    EXPECT_EQ(name, "notes-changed");
    {
      std::lock_guard lock(m);
      times.push_back(Clock::now());
    }
    cv.notify_all();
  }
  // Waits until `n` events have arrived or `timeout` passed; returns the count.
  std::size_t wait_count(std::size_t n, milliseconds timeout) {
    std::unique_lock lock(m);
    cv.wait_for(lock, timeout, [&] { return times.size() >= n; });
    return times.size();
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return times.size();
  }
  Clock::time_point last() {
    std::lock_guard lock(m);
    return times.back();
  }
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kavro-watch-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& p, const std::string& text = "# note\n") { std::ofstream(p, std::ios::binary) << text; }

// The setting the watcher re-reads, changed by the test as the menu would.
struct Setting {
  explicit Setting(const fs::path& p) : folder(p.string()) {}
  std::mutex m;
  std::string folder;
  void set(const fs::path& p) {
    std::lock_guard lock(m);
    folder = p.string();
  }
  std::string get() {
    std::lock_guard lock(m);
    return folder;
  }
};

// Long enough for a burst to end and be reported, short of a quiet period.
constexpr milliseconds kReport{1200};

// The watcher thread on `folder`, recording what it reports; the setting can be changed.
struct Running {
  Setting setting;
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  Recorder& rec = *events;
  Watcher watcher;

  explicit Running(const fs::path& folder) : setting(folder), watcher(events, [this] { return setting.get(); }) {
    // The thread needs a moment to put its watches in place.
    usleep(300'000);
  }
};

TEST(Watcher, OneEventPerChangeAnywhereBelowTheFolder) {
  TempDir notes;
  fs::create_directories(notes.path() / "a/b/c/d/e");
  Running w(notes.path());
  Recorder& rec = w.rec;

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const fs::path& n = notes.path();
  const std::vector<Step> steps = {
      {"a note saved in several writes",
       [&] {
         std::ofstream f(n / "Note.md");
         for (int i = 0; i < 5; ++i) {
           f << "line " << i << "\n" << std::flush;
           usleep(30'000);
         }
       }},
      {"a hidden file", [&] { write_file(n / ".hidden", "x"); }},
      {"a picture", [&] { write_file(n / "photo.png", "\x89PNG"); }},
      {"a note five levels deep", [&] { write_file(n / "a/b/c/d/e/deep.md"); }},
      {"a new subfolder", [&] { fs::create_directory(n / "later"); }},
      {"a note in that subfolder", [&] { write_file(n / "later/x.md"); }},
      {"a nested chain made at once", [&] { fs::create_directories(n / "p/q/r"); }},
      {"a note at the bottom of that chain", [&] { write_file(n / "p/q/r/y.md"); }},
      {"a renamed folder", [&] { fs::rename(n / "p", n / "moved"); }},
      {"a new folder inside the renamed one", [&] { fs::create_directory(n / "moved/q/s"); }},
      {"a note in it", [&] { write_file(n / "moved/q/s/z.md"); }},
      {"a deleted note", [&] { fs::remove(n / "Note.md"); }},
  };
  std::size_t expected = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    auto done = Clock::now();
    ++expected;
    ASSERT_EQ(rec.wait_count(expected, kReport), expected);
    auto delay = rec.last() - done;
    EXPECT_GE(delay, milliseconds(240));
    EXPECT_LT(delay, milliseconds(900));
    // Nothing more follows for the same change.
    usleep(500'000);
    EXPECT_EQ(rec.count(), expected);
  }
}

// The listing's rule for links: a link into the notes folder is followed, so an edit through
// it is reported (its target is watched where it lies); a folder linked in from outside is not
// part of the notes, and its edits are not reported.
TEST(Watcher, FollowsLinksAsTheListingDoes) {
  TempDir notes, elsewhere;
  fs::create_directories(notes.path() / "projects");
  fs::create_directory_symlink(notes.path() / "projects", notes.path() / "work");
  fs::create_directory_symlink(elsewhere.path(), notes.path() / "linked");
  Running w(notes.path());
  Recorder& rec = w.rec;

  write_file(notes.path() / "work/plan.md");
  ASSERT_EQ(rec.wait_count(1, kReport), 1u) << "an edit through a link inside went unreported";
  write_file(elsewhere.path() / "outside.md");
  EXPECT_EQ(rec.wait_count(2, kReport), 1u) << "an edit in a folder linked from outside was reported";
}

TEST(Watcher, SwitchReportsOnceAtTheQuietCheckThenOnlyTheNewFolder) {
  TempDir old_notes, new_notes;
  Running w(old_notes.path());
  Recorder& rec = w.rec;

  w.setting.set(new_notes.path());
  // No event right away: the switch waits for the next quiet check.
  EXPECT_EQ(rec.wait_count(1, milliseconds(1000)), 0u) << "switch reported before a quiet check";
  EXPECT_EQ(rec.wait_count(1, milliseconds(2500)), 1u);
  usleep(500'000);
  EXPECT_EQ(rec.count(), 1u);

  write_file(old_notes.path() / "old.md");
  EXPECT_EQ(rec.wait_count(2, kReport), 1u) << "the old folder still reports";
  write_file(new_notes.path() / "new.md");
  EXPECT_EQ(rec.wait_count(2, kReport), 2u);
}

TEST(Watcher, UnwatchableFolderReportsNothingUntilItCanBeWatched) {
  TempDir notes, parent;
  fs::path later = parent.path() / "not-yet";
  Running w(notes.path());
  Recorder& rec = w.rec;

  w.setting.set(later);
  EXPECT_EQ(rec.wait_count(1, milliseconds(4500)), 0u);
  fs::create_directory(later);
  EXPECT_EQ(rec.wait_count(1, milliseconds(2500)), 1u);
  write_file(later / "a.md");
  EXPECT_EQ(rec.wait_count(2, kReport), 2u);
}

TEST(Watcher, FolderThatGoesAwayIsWatchedAgainWhenItIsBack) {
  TempDir parent;
  fs::path notes = parent.path() / "Notes";
  fs::create_directory(notes);
  Running w(notes);
  Recorder& rec = w.rec;

  fs::remove_all(notes);
  ASSERT_EQ(rec.wait_count(1, kReport), 1u);  // the deletion itself
  fs::create_directory(notes);
  // Seen again at the next quiet check, with one event for what was missed meanwhile.
  ASSERT_EQ(rec.wait_count(2, milliseconds(3500)), 2u);
  write_file(notes / "back.md");
  EXPECT_EQ(rec.wait_count(3, kReport), 3u);
}

TEST(Watcher, FolderMissingAtStartMeansNoWatching) {
  TempDir parent;
  fs::path notes = parent.path() / "missing";
  Running w(notes);
  Recorder& rec = w.rec;
  fs::create_directory(notes);
  write_file(notes / "a.md");
  EXPECT_EQ(rec.wait_count(1, milliseconds(2600)), 0u);
}

// The paths the journal holds after `cursor` once `want` are all among them (5 s at most).
std::vector<std::string> journal_paths(const ChangeJournal& journal, const std::string& root, const std::string& cursor,
                                       const std::vector<std::string>& want) {
  std::vector<std::string> got;
  for (auto until = Clock::now() + milliseconds(5000); Clock::now() < until; usleep(20'000)) {
    got = journal.since(root, cursor).value_or(std::vector<std::string>{});
    if (std::all_of(want.begin(), want.end(),
                    [&](const auto& p) { return std::find(got.begin(), got.end(), p) != got.end(); }))
      break;
  }
  std::sort(got.begin(), got.end());
  return got;
}

TEST(InotifySource, TellsTheJournalWhichPathsChanged) {
  TempDir notes;
  const fs::path& n = notes.path();
  const std::string root = n.string();
  fs::create_directories(n / "a/b/c");
  write_file(n / "old.md");
  NotificationQueue queue;
  ChangeJournal journal;
  InotifySource source(queue, {}, std::numeric_limits<std::size_t>::max(), &journal);
  ASSERT_TRUE(source.watch(root));
  const auto cursor = journal.cursor(root);
  ASSERT_TRUE(cursor);

  write_file(n / "a/b/c/deep.md");
  fs::create_directories(n / "fresh/inner");
  write_file(n / "fresh/inner/made at once.md");
  fs::rename(n / "old.md", n / "renamed.md");
  const std::vector<std::string> want = {"a/b/c/deep.md", "fresh", "old.md", "renamed.md"};
  const auto got = journal_paths(journal, root, *cursor, want);
  for (const auto& p : want) EXPECT_NE(std::find(got.begin(), got.end(), p), got.end()) << p;
  // Nothing is reported about paths outside the notes folder, or about the folder itself.
  for (const auto& p : got) EXPECT_FALSE(p.empty() || p.starts_with("/") || p.starts_with("..")) << p;

  // A link makes paths change unseen (the listing follows it, notifications do not).
  fs::create_symlink(n / "a", n / "shortcut");
  for (auto until = Clock::now() + milliseconds(5000); journal.cursor(root) && Clock::now() < until;) usleep(20'000);
  EXPECT_EQ(journal.cursor(root), std::nullopt);
  EXPECT_EQ(journal.since(root, *cursor), std::nullopt);
  // So does a fresh watch of a tree that holds one, and a tree beyond the watch limit.
  ASSERT_TRUE(source.watch(root));
  EXPECT_EQ(journal.cursor(root), std::nullopt);
  fs::remove(n / "shortcut");
  InotifySource limited(queue, {}, 2, &journal);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(limited.watch(root));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(journal.cursor(root), std::nullopt);
  ASSERT_TRUE(source.watch(root));
  EXPECT_TRUE(journal.cursor(root));
  source.unwatch();
  EXPECT_EQ(journal.cursor(root), std::nullopt);
}

TEST(InotifySource, TreeBeyondTheWatchLimitKeepsTheWatchedPartAndSaysSoOnce) {
  TempDir notes;
  for (const char* d : {"a", "b", "c", "d", "e"}) fs::create_directory(notes.path() / d);
  NotificationQueue queue;
  testing::internal::CaptureStderr();
  {
    InotifySource source(queue, {}, 3);
    ASSERT_TRUE(source.watch(notes.path().string()));
    write_file(notes.path() / "top.md");
    EXPECT_EQ(queue.wait_for(milliseconds(1000)), WaitResult::notified);
    // A second tree over the same limit says nothing more.
    ASSERT_TRUE(source.watch(notes.path().string()));
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("inotify watch limit"), std::string::npos) << err;
  EXPECT_EQ(err.find("inotify watch limit"), err.rfind("inotify watch limit")) << err;
}

TEST(InotifySource, HostDataFolderInsideTheNotesIsNotWatched) {
  TempDir notes;
  fs::path data = notes.path() / "Library/Application Support/com.kavro.app";
  fs::create_directories(data / "webview/data");
  NotificationQueue queue;
  InotifySource source(queue, data);
  ASSERT_TRUE(source.watch(notes.path().string()));
  write_file(data / "webview/data/db.sqlite", "x");
  write_file(data / "kavro-settings.json", "{}");
  EXPECT_EQ(queue.wait_for(milliseconds(500)), WaitResult::timed_out);
  write_file(notes.path() / "Library/note.md");
  EXPECT_EQ(queue.wait_for(milliseconds(1000)), WaitResult::notified);

  // Made after the watch started, by a path through a symbolic link: still skipped.
  NotificationQueue later_queue;
  fs::path later = notes.path() / "later-data";
  fs::create_directory_symlink(later, notes.path() / "link");
  InotifySource later_source(later_queue, notes.path() / "link");
  ASSERT_TRUE(later_source.watch(notes.path().string()));
  fs::create_directory(later);
  ASSERT_EQ(later_queue.wait_for(milliseconds(1000)), WaitResult::notified);  // the folder's creation
  while (later_queue.wait_for(milliseconds(300)) == WaitResult::notified) {
  }
  write_file(later / "cache.bin", "x");
  EXPECT_EQ(later_queue.wait_for(milliseconds(500)), WaitResult::timed_out);
}

TEST(InotifySource, RefusesWhatIsNotAFolder) {
  TempDir notes;
  write_file(notes.path() / "file.md");
  NotificationQueue queue;
  InotifySource source(queue);
  EXPECT_FALSE(source.watch((notes.path() / "missing").string()));
  EXPECT_FALSE(source.watch((notes.path() / "file.md").string()));
  EXPECT_TRUE(source.watch(notes.path().string()));
}

}  // namespace
}  // namespace kavro
