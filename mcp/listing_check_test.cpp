#include "mcp/listing_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "mcp/note_walk.h"
#include "mcp/test_support.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;
using testing::age;
using testing::write_file;

constexpr std::int64_t kSettle = 2'000'000'000;
constexpr std::int64_t kLongAfter = std::numeric_limits<std::int64_t>::max() / 2;

bool unchanged(const fs::path& root, const std::string& bytes) {
  return listing_unchanged(root, bytes.size(), [&](std::size_t offset, char* out, std::size_t n) {
    ASSERT_LE(offset + n, bytes.size());
    std::memcpy(out, bytes.data() + offset, n);
  });
}

// What the walk stores for `root` as it is now, every entry settled.
std::string listing_of(const fs::path& root, std::int64_t now_ns = kLongAfter) {
  WalkResult walked = walk_notes(root, Listing());
  return Listing::encode(walked.met, now_ns, kSettle);
}

// Rewrites a note in place with text of the same size and puts its time back, as `cp -p` does:
// only its change time tells.
void rewrite_keeping_size_and_time(const fs::path& note) {
  auto stamp = fs::last_write_time(note);
  std::string text = testing::read_file(note);
  text[text.size() - 1] = text.back() == 'x' ? 'y' : 'x';
  write_file(note, text);
  fs::last_write_time(note, stamp);
}

// Runs `change` on a folder and puts the times of the folders it touched back.
void keeping_folder_times(const std::vector<fs::path>& folders, const std::function<void()>& change) {
  std::vector<fs::file_time_type> stamps;
  for (const fs::path& f : folders) stamps.push_back(fs::last_write_time(f));
  change();
  for (std::size_t k = 0; k < folders.size(); ++k) fs::last_write_time(folders[k], stamps[k]);
}

// A folder of folders with many notes (looked into by name), with one note and nested ones,
// with a listing larger than the piece the check reads at a time; each change shows on one core
// and on several, and the folder as it is after the change shows as unchanged.
TEST(ListingCheck, SeesEachChangeOnOneCoreOrMany) {
  testing::TempDir dir;
  for (int cores : {1, 0}) {
    SCOPED_TRACE(cores == 1 ? "one core" : "every core");
    testing::Cores pinned(cores);
    fs::path root = dir.path() / (cores == 1 ? "one" : "every");
    for (int n = 0; n < 6; ++n)
      write_file(root / "many" / ("n" + std::to_string(n) + ".md"), "many " + std::to_string(n));
    write_file(root / "many/sub/deep.md", "deep");
    write_file(root / "few/one.md", "one");
    write_file(root / "top.md", "top");
    std::string filler(40, 'f');
    for (int b = 0; b < 150; ++b)
      for (int n = 0; n < 10; ++n)
        write_file(root / "bulk" / ("b" + std::to_string(b)) / (filler + std::to_string(n) + ".md"), "bulk");
    for (const fs::path& p : fs::recursive_directory_iterator(root)) age(p);
    age(root);

    struct Case {
      const char* name;
      std::function<void()> change;
    } cases[] = {
        {"rewritten in place in a folder of many", [&] { rewrite_keeping_size_and_time(root / "many/n3.md"); }},
        {"rewritten in place alone in its folder", [&] { rewrite_keeping_size_and_time(root / "few/one.md"); }},
        {"rewritten in place late in the listing",
         [&] { rewrite_keeping_size_and_time(root / "bulk/b149" / (filler + "7.md")); }},
        {"copied over, size and time kept",
         [&] {
           fs::path copy = dir.path() / "copy.md";
           fs::copy_file(root / "many/n4.md", copy);
           rewrite_keeping_size_and_time(copy);
           fs::last_write_time(copy, fs::last_write_time(root / "many/n4.md"));
           fs::rename(copy, root / "many/n4.md");
         }},
        {"new note", [&] { write_file(root / "many/sub/new.md", "new"); }},
        {"new folder", [&] { fs::create_directory(root / "bulk/b3/fresh"); }},
        {"deleted note", [&] { fs::remove(root / "few/one.md"); }},
        {"renamed note", [&] { fs::rename(root / "many/n1.md", root / "many/renamed.md"); }},
        {"moved note, folder times put back",
         [&] {
           keeping_folder_times({root / "many", root / "few"},
                                [&] { fs::rename(root / "many/n2.md", root / "few/n2.md"); });
         }},
        {"note become a folder, folder time put back",
         [&] {
           keeping_folder_times({root / "many"}, [&] {
             fs::remove(root / "many/n5.md");
             fs::create_directory(root / "many/n5.md");
           });
         }},
        {"deleted folder", [&] { fs::remove_all(root / "bulk/b77"); }},
    };

    for (const Case& c : cases) {
      std::string before = listing_of(root);
      ASSERT_GT(before.size(), std::size_t{128} << 10);
      ASSERT_TRUE(unchanged(root, before)) << c.name;
      c.change();
      EXPECT_FALSE(unchanged(root, before)) << c.name;
      EXPECT_TRUE(unchanged(root, listing_of(root))) << c.name << ", walked again";
    }
  }
}

TEST(ListingCheck, DistrustsWhatHadNotSettledAndWhatNoWalkWrote) {
  testing::TempDir dir;
  fs::path root = dir.path() / "notes";
  write_file(root / "a/n.md", "n");
  write_file(root / "b.md", "b");
  auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(fs::file_time_type::clock::now().time_since_epoch()).count();
  EXPECT_FALSE(unchanged(root, listing_of(root, now))) << "written just before the walk";

  std::string good = listing_of(root);
  ASSERT_TRUE(unchanged(root, good));
  EXPECT_FALSE(unchanged(root, good.substr(0, good.size() - 1))) << "cut short";
  EXPECT_FALSE(unchanged(root, good + '\0')) << "bytes left over";
  EXPECT_FALSE(unchanged(root, std::string(4, '\0'))) << "a walk that met nothing";
  EXPECT_FALSE(unchanged(dir.path() / "missing", good)) << "no notes folder";

  // A note listed in a folder it is not directly in, though it exists there.
  ListingEntry top;
  top.folder = top.trusted = true;
  top.notes = 1;
  ListingEntry deep;
  deep.path = "a/n.md";
  deep.trusted = true;
  struct stat st;
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  top.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  ASSERT_EQ(stat((root / "a/n.md").c_str(), &st), 0);
  deep.size = st.st_size;
  deep.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  deep.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  deep.inode = st.st_ino;
  EXPECT_FALSE(unchanged(root, Listing::encode({top, deep}, kLongAfter, kSettle))) << "note of another folder";
}

}  // namespace
}  // namespace kavro::mcp
