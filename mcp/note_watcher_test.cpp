#include "mcp/note_watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "mcp/test_support.h"
#include "mcp/tools.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;
using testing::age;
using testing::TempDir;
using testing::write_file;

TEST(NoteWatcher, CountsChangesToNotesAsSoonAsTheyAreMade) {
  TempDir dir;
  fs::path notes = dir.path() / "notes";
  write_file(notes / "a.md", "a");
  auto watcher = NoteWatcher::start(notes);
  ASSERT_TRUE(watcher);
  auto before = watcher->now();
  ASSERT_TRUE(before.has_value());
  // What is not a note leaves the count alone.
  write_file(notes / ".a.md.swp", "x");
  write_file(notes / "todo.txt", "x");
  EXPECT_EQ(watcher->now(), before);
  write_file(notes / "a.md", "b");
  auto after_edit = watcher->now();
  EXPECT_GT(*after_edit, *before);  // no waiting: the kernel's queue is read on asking
  // A folder made after the start is watched too, and so is one moved in.
  write_file(notes / "new" / "deep" / "n.md", "n");
  auto in_new = watcher->now();
  write_file(notes / "new" / "deep" / "n.md", "m");
  EXPECT_GT(*watcher->now(), *in_new);
  write_file(dir.path() / "elsewhere" / "x.md", "x");
  fs::rename(dir.path() / "elsewhere", notes / "moved");
  auto moved = watcher->now();
  write_file(notes / "moved" / "x.md", "y");
  EXPECT_GT(*watcher->now(), *moved);
}

TEST(NoteWatcher, TellsListenersWhichNotesChangedAndWhenTheListChanged) {
  TempDir dir;
  fs::path notes = dir.path() / "notes";
  write_file(notes / "a.md", "a");
  auto watcher = NoteWatcher::start(notes);
  ASSERT_TRUE(watcher);
  std::mutex m;
  std::condition_variable cv;
  std::vector<NoteChange> seen;
  watcher->listen([&](const std::vector<NoteChange>& changes) {
    std::lock_guard lock(m);
    seen.insert(seen.end(), changes.begin(), changes.end());
    cv.notify_all();
  });
  auto wait_for = [&](auto done) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return done(); });
  };
  write_file(notes / "a.md", "edited");
  ASSERT_TRUE(wait_for([&] {
    for (const NoteChange& c : seen)
      if (c.path == "a.md") return true;
    return false;
  }));
  {
    std::lock_guard lock(m);
    for (const NoteChange& c : seen) EXPECT_FALSE(c.listing) << c.path;  // an edit keeps the list
    seen.clear();
  }
  write_file(notes / "sub" / "b.md", "b");
  EXPECT_TRUE(wait_for([&] {
    for (const NoteChange& c : seen)
      if (c.listing) return true;
    return false;
  }));
}

// A clock that moves only when told: the index is refreshed after it moves, never before.
struct StillClock : ChangeClock {
  std::uint64_t ticks = 0;
  std::optional<std::uint64_t> now() override { return ticks; }
};

TEST(NoteToolsFreshness, WithAClockTheFolderIsLookedAtOnlyAfterAChange) {
  TempDir dir;
  fs::path notes = dir.path() / "notes";
  write_file(notes / "a.md", "alpha");
  age(notes / "a.md");
  StillClock clock;
  NoteTools tools(notes, dir.path() / "index.sqlite", &clock);
  auto paths = [&](const char* query) {
    std::vector<std::string> out;
    auto hits = tools.search(query, 5, {});
    EXPECT_TRUE(hits.ok()) << hits.error();
    if (hits)
      for (const SearchHit& h : hits.value()) out.push_back(h.path);
    return out;
  };
  EXPECT_EQ(paths("alpha"), std::vector<std::string>{"a.md"});
  write_file(notes / "b.md", "bravo");
  EXPECT_EQ(paths("bravo"), std::vector<std::string>{}) << "the folder was walked though nothing was told";
  clock.ticks = 1;
  EXPECT_EQ(paths("bravo"), std::vector<std::string>{"b.md"});
}

}  // namespace
}  // namespace kavro::mcp
