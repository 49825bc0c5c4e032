#include "mcp/note_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "mcp/test_support.h"

namespace kavro::mcp {
namespace {

constexpr std::int64_t kNow = 1'000'000'000'000;
constexpr std::int64_t kSettle = 2'000'000'000;

ListingEntry folder(std::string_view path, std::uint32_t notes, std::uint32_t folders) {
  ListingEntry e;
  e.path = path;
  e.folder = true;
  e.trusted = true;
  e.mtime_ns = kNow - 10 * kSettle;
  e.notes = notes;
  e.folders = folders;
  return e;
}

ListingEntry note(std::string_view path, std::int64_t age_ns = 10 * kSettle) {
  ListingEntry e;
  e.path = path;
  e.size = 42;
  e.mtime_ns = kNow - age_ns;
  e.restamp = true;
  return e;
}

std::optional<Listing> stored(const std::vector<ListingEntry>& entries) {
  std::string bytes = Listing::encode(entries, kNow, kSettle);
  return Listing::decode(std::vector<char>(bytes.begin(), bytes.end()));
}

TEST(Listing, KeepsAWalkWithWhatHasSettledAndWithoutUnreadNotes) {
  ListingEntry unread = note("sub/unread.md");
  unread.dropped = true;
  auto listing = stored({folder("", 1, 2), note("a.md"), folder("sub", 2, 1), note("sub/fresh.md", kSettle / 2), unread,
                         folder("sub/deep", 0, 0), folder("other", 0, 0)});
  ASSERT_TRUE(listing);
  const std::vector<ListingEntry>& e = listing->entries();
  ASSERT_EQ(e.size(), 6u);
  std::vector<std::string> paths;
  for (const ListingEntry& x : e) paths.emplace_back(x.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"", "a.md", "sub", "sub/fresh.md", "sub/deep", "other"}));
  EXPECT_TRUE(e[1].trusted);
  EXPECT_FALSE(e[3].trusted) << "modified within the settling time";
  EXPECT_EQ(e[1].size, 42);
  EXPECT_EQ(e[2].notes, 1u);  // the unread note is left out
  EXPECT_EQ(e[2].folders, 1u);
  EXPECT_EQ(e[0].end, 6u);
  EXPECT_EQ(e[2].end, 5u);
  EXPECT_EQ(e[4].end, 5u);
}

TEST(Listing, RefusesWhatAWalkCannotHaveWritten) {
  struct Case {
    const char* name;
    std::vector<ListingEntry> entries;
  } cases[] = {
      {"note of another folder", {folder("", 1, 0), note("sub/x.md")}},
      {"note below a folder of it", {folder("", 0, 1), folder("a", 1, 0), note("a/b/x.md")}},
      {"folder above the notes", {folder("", 0, 1), folder("../up", 0, 0)}},
      {"folder back up", {folder("", 0, 1), folder("a", 0, 1), folder("a/..", 0, 0)}},
      {"hidden note", {folder("", 1, 0), note(".x.md")}},
      {"notes folder with a path", {folder("x", 0, 0)}},
      {"note where a folder belongs", {folder("", 0, 1), note("x.md")}},
  };
  for (const Case& c : cases) EXPECT_FALSE(stored(c.entries)) << c.name;

  std::string good = Listing::encode({folder("", 1, 0), note("x.md")}, kNow, kSettle);
  ASSERT_TRUE(Listing::decode(std::vector<char>(good.begin(), good.end())));
  EXPECT_FALSE(Listing::decode(std::vector<char>(good.begin(), good.end() - 1))) << "cut short";
  std::string longer = good + '\0';
  EXPECT_FALSE(Listing::decode(std::vector<char>(longer.begin(), longer.end()))) << "bytes left over";
  EXPECT_TRUE(Listing::decode({0, 0, 0, 0})) << "a walk that met nothing";
}

namespace fs = std::filesystem;

std::set<std::string> changed_paths(const WalkResult& w) {
  std::set<std::string> out;
  for (const NoteStat& n : w.changed) out.insert(n.path);
  return out;
}

// A folder large enough to be statted on several threads, of folders with many notes, folders
// with one and folders within folders: every change in place is seen, on one core or on many.
TEST(NoteWalk, SeesEveryChangeInAFolderOfManySizesOnOneCoreOrMany) {
  testing::TempDir dir;
  fs::path root = dir.path() / "notes";
  std::vector<std::string> notes;
  auto add = [&](const std::string& rel) {
    testing::write_file(root / rel, "text of " + rel);
    testing::age(root / rel);
    notes.push_back(rel);
  };
  for (int t = 0; t < 12; ++t) {
    std::string top = "t" + std::to_string(t);
    for (int n = 0; n < 9; ++n) add(top + "/n" + std::to_string(n) + ".md");
    for (int s = 0; s < 45; ++s) add(top + "/s" + std::to_string(s) + "/only.md");
    add(top + "/s0/deeper/a.md");
  }
  add("root.md");
  fs::create_directories(dir.path() / "outside");
  testing::write_file(dir.path() / "outside" / "away.md", "away");
  fs::create_directory_symlink(dir.path() / "outside", root / "t3" / "out");
  for (const fs::path& p : fs::recursive_directory_iterator(root))
    if (fs::is_directory(p) && !fs::is_symlink(p)) testing::age(p);
  testing::age(root);

  for (int cores : {1, 0}) {
    SCOPED_TRACE(cores == 1 ? "one core" : "every core");
    testing::Cores pinned(cores);
    WalkResult first = walk_notes(root, Listing());
    EXPECT_EQ(changed_paths(first), std::set<std::string>(notes.begin(), notes.end()));
    std::string bytes = Listing::encode(first.met, std::numeric_limits<std::int64_t>::max() / 2, kSettle);
    std::optional<Listing> last = Listing::decode(std::vector<char>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(last);
    ASSERT_GT(last->entries().size(), 1024u);
    EXPECT_TRUE(walk_notes(root, *last).unchanged());

    // In place: in a folder of many notes, in a folder of one, deeper down and at the top.
    std::set<std::string> edited = {"t1/n4.md", "t7/s12/only.md", "t9/s0/deeper/a.md", "root.md"};
    for (const std::string& rel : edited) {
      testing::write_file(root / rel, "edited " + rel);
      fs::last_write_time(root / rel, fs::last_write_time(root / rel) - std::chrono::minutes(30));
    }
    WalkResult again = walk_notes(root, *last);
    EXPECT_EQ(changed_paths(again), edited);
    EXPECT_TRUE(again.removed.empty());
    EXPECT_EQ(again.folders_listed, 0u);

    // A removed note and a new one show, in the folders they were in.
    fs::remove(root / "t2/s5/only.md");
    testing::write_file(root / "t11/s29/new.md", "new");
    WalkResult moved = walk_notes(root, *last);
    std::set<std::string> expected = edited;
    expected.insert("t11/s29/new.md");
    EXPECT_EQ(changed_paths(moved), expected);
    EXPECT_EQ(std::vector<std::string>(moved.removed.begin(), moved.removed.end()),
              std::vector<std::string>{"t2/s5/only.md"});
    testing::write_file(root / "t2/s5/only.md", "text of t2/s5/only.md");
    fs::remove(root / "t11/s29/new.md");
    for (const std::string& rel : edited) testing::write_file(root / rel, "text of " + rel);
  }
}

}  // namespace
}  // namespace kavro::mcp
