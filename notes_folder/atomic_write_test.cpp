#include "notes_folder/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using namespace test_env;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(ReplaceFile, ReplacesTheRealFileWholeKeepingItsModeAndTheLinkToIt) {
  TempDir dir;
  write_file(dir / "real/config.json", "{\"old\": true, \"longer\": \"than the new text\"}");
  ::chmod((dir / "real/config.json").c_str(), 0600);
  fs::create_symlink("real/config.json", dir / "config.json");

  ASSERT_TRUE(replace_file(dir / "config.json", "{}").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "config.json"));
  EXPECT_EQ(read_file(dir / "real/config.json"), "{}");
  EXPECT_EQ(mode_of(dir / "real/config.json"), 0600u);
  EXPECT_EQ(folder_entries(dir / "real"), std::vector<std::string>{"config.json"});

  ASSERT_TRUE(replace_file(dir / "fresh.json", "new").ok());  // a missing file is made
  EXPECT_EQ(read_file(dir / "fresh.json"), "new");

  auto missing = replace_file(dir / "no/such/folder.json", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ReplaceFile, AFailureMidWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  write_file(dir / "settings.json", "old");
  Result<void> r;
  {
    test_env::FileSizeLimit full_disk(4096);
    r = replace_file(dir / "settings.json", std::string(std::size_t{64} * 1024, 'x'));
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(dir / "settings.json"), "old");
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"settings.json"});
}

// Whatever stands at the name, even a link to nothing, stays as it was.
TEST(CreateNewFile, NeverReplacesAnythingAndAppearsWholeOrNotAtAll) {
  for (TempFile kind : {TempFile::unnamed, TempFile::dot_named}) {
    TempDir dir;
    write_file(dir / "taken.md", "theirs");
    fs::create_symlink(dir / "nowhere.md", dir / "dangling.md");
    fs::create_directory(dir / "folder.md");
    for (const char* name : {"taken.md", "dangling.md", "folder.md"})
      EXPECT_EQ(create_new_file(dir / name, "mine", 0644, kind), EEXIST) << name;
    EXPECT_EQ(read_file(dir / "taken.md"), "theirs");
    EXPECT_FALSE(fs::exists(dir / "nowhere.md"));

    ASSERT_EQ(create_new_file(dir / "new.md", "a whole note", 0644, kind), 0);
    EXPECT_EQ(read_file(dir / "new.md"), "a whole note");
    {
      test_env::FileSizeLimit full_disk(4096);
      EXPECT_EQ(create_new_file(dir / "big.md", std::string(std::size_t{64} * 1024, 'n'), 0644, kind), EFBIG);
    }
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"dangling.md", "folder.md", "new.md", "taken.md"}));
  }
}

}  // namespace
}  // namespace kavro
