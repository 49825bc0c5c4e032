#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "host/core/data_takeover.h"
#include "host/core/platform_paths.h"
#include "host/core/settings.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using kavro::test_env::read_file;
using kavro::test_env::TempDir;
using kavro::test_env::write_file;
using Env = kavro::test_env::ScopedEnv;

// A home where an earlier build kept everything in its one folder.
class Takeover : public ::testing::Test {
 protected:
  Takeover() {
    write_file(legacy() / "kavro-settings.json", R"({"notesDir": "/home/ana/Notes"})");
    write_file(legacy() / "webview/data/indexeddb/v1/kavro/IndexedDB.sqlite3", "notes database");
    write_file(legacy() / "webview/data/localstorage/kavro.localstorage", "theme");
  }
  fs::path legacy() const { return home_.path() / "Library/Application Support/com.kavro.app"; }
  fs::path web() const { return home_.path() / ".local/share/kavro/webview/data"; }
  fs::path settings() const { return home_.path() / ".config/kavro/kavro-settings.json"; }

  TempDir home_;
  Env home_env_{"HOME", home_.path().string()};
};

TEST_F(Takeover, CopiesSettingsAndWebStorageOnceAndLeavesTheOldFolder) {
  auto first = take_over_legacy_data();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.value());
  EXPECT_EQ(read_file(settings()), R"({"notesDir": "/home/ana/Notes"})");
  EXPECT_EQ(load_notes_dir(), fs::path("/home/ana/Notes"));
  EXPECT_EQ(read_file(web() / "indexeddb/v1/kavro/IndexedDB.sqlite3"), "notes database");
  EXPECT_EQ(read_file(web() / "localstorage/kavro.localstorage"), "theme");
  EXPECT_EQ(read_file(legacy() / "webview/data/localstorage/kavro.localstorage"), "theme");
  // Nothing but the storage itself is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(web().parent_path()), {}), 1);

  // Once the new storage exists, later starts leave both places alone.
  write_file(web() / "localstorage/kavro.localstorage", "theme changed since");
  write_file(legacy() / "kavro-settings.json", R"({"notesDir": "/old"})");
  auto again = take_over_legacy_data();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again.value());
  EXPECT_EQ(read_file(web() / "localstorage/kavro.localstorage"), "theme changed since");
  EXPECT_EQ(read_file(settings()), R"({"notesDir": "/home/ana/Notes"})");
}

TEST_F(Takeover, KeepsANewerSettingsFileAndNeedsOldStorage) {
  write_file(settings(), R"({"notesDir": "/chosen/here"})");
  ASSERT_TRUE(take_over_legacy_data().value());
  EXPECT_EQ(read_file(settings()), R"({"notesDir": "/chosen/here"})");

  // Without old web storage there is nothing to take over, settings included.
  TempDir other;
  Env h("HOME", other.path().string());
  write_file(other.path() / "Library/Application Support/com.kavro.app/kavro-settings.json", "{}");
  EXPECT_FALSE(take_over_legacy_data().value());
  EXPECT_FALSE(fs::exists(other.path() / ".config"));
}

TEST_F(Takeover, AFailedCopyLeavesNoStorageSoTheNextStartTriesAgain) {
  write_file(home_.path() / ".local/share/kavro/webview", "a file where the folder should be");
  auto r = take_over_legacy_data();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't take over the data of an earlier Kavro from " + legacy().string() +
                           ": Not a directory (os error 20)");
  fs::remove(home_.path() / ".local/share/kavro/webview");
  EXPECT_TRUE(take_over_legacy_data().value());
  EXPECT_EQ(read_file(web() / "indexeddb/v1/kavro/IndexedDB.sqlite3"), "notes database");
}

// An AI client may start kavro-mcp before the host ever ran: its index goes to the new data
// folder, and the takeover still happens afterwards.
TEST_F(Takeover, SearchServerStartedFirstDoesNotPreventIt) {
  const char* bin = std::getenv("KAVRO_TEST_BIN");
  ASSERT_NE(bin, nullptr);
  write_file(home_.path() / "notes/a.md", "alpha");
  std::string exe = std::string(bin) + "/kavro-mcp", notes = (home_.path() / "notes").string();
  std::string home_var = "HOME=" + home_.path().string();
  char* argv[] = {
      exe.data(), const_cast<char*>("search"), notes.data(), const_cast<char*>("alpha"), const_cast<char*>("5"),
      nullptr};
  char* envp[] = {home_var.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::is_directory(home_.path() / ".local/share/kavro/search"));
  EXPECT_FALSE(fs::exists(web()));
  EXPECT_TRUE(take_over_legacy_data().value());
}

}  // namespace
}  // namespace kavro
