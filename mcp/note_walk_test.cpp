#include "mcp/note_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace kavro::mcp
