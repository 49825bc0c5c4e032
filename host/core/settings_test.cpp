#include "host/core/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/core/notes_folder.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using kavro::test_env::read_file;
using kavro::test_env::TempDir;
using kavro::test_env::write_file;
using Env = kavro::test_env::ScopedEnv;

constexpr const char* kSettingsSuffix = "/.config/kavro/kavro-settings.json";

struct ResolveCase {
  const char* what;
  std::optional<std::string> settings;  // file bytes; nothing: no file
  std::optional<std::string> env;       // KAVRO_NOTES_DIR
  std::string expected;                 // "~" stands for HOME
};

TEST(Settings, ResolvesNotesFolderFirstMatchWins) {
  const ResolveCase cases[] = {
      {"blank notesDir falls to the variable", R"({"notesDir": "   "})", "/env/notes", "/env/notes"},
      {"blank notesDir falls to the default", R"({"notesDir": "   "})", std::nullopt, "~/Kavro"},
      {"Unicode white space is blank too", "{\"notesDir\": \"\u00A0\u2003\\t\"}", std::nullopt, "~/Kavro"},
      {"stored path is not trimmed", R"({"notesDir": " /Users/ana/My Notes "})", std::nullopt, " /Users/ana/My Notes "},
      {"stored choice wins over the variable", R"({"notesDir": "/chosen"})", "/env/notes", "/chosen"},
      {"other members are ignored", R"({"theme": 1, "notesDir": "/chosen"})", std::nullopt, "/chosen"},
      {"array root is ignored", R"(["/chosen"])", std::nullopt, "~/Kavro"},
      {"number root is ignored", "42", std::nullopt, "~/Kavro"},
      {"numeric notesDir is ignored", R"({"notesDir": 7})", "/env/notes", "/env/notes"},
      {"malformed JSON is ignored", R"({"notesDir": "/chosen")", std::nullopt, "~/Kavro"},
      {"bytes that are not UTF-8 are ignored", "{\"notesDir\": \"/chosen\xff\"}", std::nullopt, "~/Kavro"},
      {"empty file is ignored", "", std::nullopt, "~/Kavro"},
      {"no file, no variable", std::nullopt, std::nullopt, "~/Kavro"},
      {"an empty variable is still used", std::nullopt, "", ""},
  };
  for (const ResolveCase& c : cases) {
    TempDir home;
    Env h("HOME", home.path().string());
    Env e("KAVRO_NOTES_DIR", c.env);
    if (c.settings) write_file(home.path().string() + kSettingsSuffix, *c.settings);
    std::string expected = c.expected;
    if (expected.rfind("~", 0) == 0) expected = home.path().string() + expected.substr(1);
    EXPECT_EQ(load_notes_dir().string(), expected) << c.what;
  }
}

TEST(Settings, DefaultsWithoutASettingsFile) {
  Env e("KAVRO_NOTES_DIR", std::nullopt);
  {
    Env h("HOME", "/Users/ana");
    EXPECT_EQ(load_notes_dir(), fs::path("/Users/ana/Kavro"));
  }
  Env h("HOME", std::nullopt);
  EXPECT_EQ(load_notes_dir(), fs::path("Kavro"));
  Env e2("KAVRO_NOTES_DIR", "/env/notes");
  EXPECT_EQ(load_notes_dir(), fs::path("/env/notes"));
}

TEST(Settings, SaveWritesTheThreeLineFormAndDropsOtherMembers) {
  TempDir home;
  Env h("HOME", home.path().string());
  const fs::path file = home.path().string() + kSettingsSuffix;
  write_file(file, R"({"notesDir": "/old", "theme": "dark"})");

  const std::string dir = "/Users/ana/ملاحظات \"q\" \\";
  ASSERT_TRUE(save_notes_dir(dir).ok());
  EXPECT_EQ(read_file(file), "{\n  \"notesDir\": \"/Users/ana/ملاحظات \\\"q\\\" \\\\\"\n}");
  EXPECT_EQ(load_notes_dir(), fs::path(dir));
  // Written through a temporary file that must not be left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);
}

TEST(Settings, SaveCreatesTheFolderAndReportsFailures) {
  {
    TempDir home;
    Env h("HOME", home.path().string());
    ASSERT_TRUE(save_notes_dir("/Users/ana/Notes").ok());
    EXPECT_EQ(read_file(home.path().string() + kSettingsSuffix), "{\n  \"notesDir\": \"/Users/ana/Notes\"\n}");
  }
  {
    Env h("HOME", std::nullopt);
    auto r = save_notes_dir("/x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Could not find your home folder");
  }
  {
    // ".config" is a file, so the settings folder cannot be made (permissions do not bind root).
    TempDir home;
    write_file(home.path() / ".config", "x");
    Env h("HOME", home.path().string());
    auto r = save_notes_dir("/x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
  }
  {
    // The settings file's place is taken by a folder: the rename fails and the folder stays.
    TempDir home;
    fs::create_directories(home.path().string() + kSettingsSuffix + "/x");
    Env h("HOME", home.path().string());
    auto r = save_notes_dir("/x");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Is a directory (os error 21)");
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(home.path().string() + kSettingsSuffix).parent_path()), {}),
              1);
  }
}

// Readers run on other threads (commands, the watcher): they must never meet a half-written
// file and fall back to the default folder.
TEST(Settings, ConcurrentReadersSeeOneWholeChoice) {
  TempDir home;
  Env h("HOME", home.path().string());
  Env e("KAVRO_NOTES_DIR", std::nullopt);
  const std::string a = "/notes/" + std::string(300, 'a'), b = "/notes/" + std::string(300, 'b');
  ASSERT_TRUE(save_notes_dir(a).ok());
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 400 && !stop; ++i) ASSERT_TRUE(save_notes_dir(i % 2 ? a : b).ok());
    stop = true;
  });
  int reads = 0;
  while (!stop) {
    const std::string seen = load_notes_dir().string();
    ASSERT_TRUE(seen == a || seen == b) << seen;
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 0);
}

struct PrepareCase {
  const char* what;
  std::vector<std::string> files;    // created with some text
  std::vector<std::string> folders;  // created empty
  bool welcome;
};

TEST(NotesFolder, WritesTheWelcomeNoteOnlyWhenTheTopLevelHasNoNote) {
  const PrepareCase cases[] = {
      {"empty folder", {}, {}, true},
      {"only note is in a subfolder", {"ideas/plan.md"}, {}, true},
      {"a .markdown file", {"plans.markdown"}, {}, false},
      {"a .mdown file", {"x.mdown"}, {}, false},
      {"a folder named like a note", {}, {"journal.md"}, false},
      {"upper-case extension does not count", {"README.MD"}, {}, true},
      {"dot names count", {".draft.md"}, {}, false},
      {"other files do not count", {"todo.txt", "md"}, {}, true},
  };
  for (const PrepareCase& c : cases) {
    TempDir root;
    const fs::path notes = root.path() / "Notes";
    for (const auto& f : c.files) write_file(notes / f, "keep");
    for (const auto& d : c.folders) fs::create_directories(notes / d);
    prepare_notes_folder(notes);
    EXPECT_EQ(fs::exists(notes / std::string(kWelcomeNoteName)), c.welcome) << c.what;
    for (const auto& f : c.files) EXPECT_EQ(read_file(notes / f), "keep") << c.what;
  }
}

TEST(NotesFolder, WelcomeNoteMatchesTheFixtureByteForByte) {
  TempDir home;
  Env h("HOME", home.path().string());
  Env e("KAVRO_NOTES_DIR", std::nullopt);
  prepare_notes_folder();  // creates ~/Kavro, which does not exist yet
  const auto written = read_file(home.path() / "Kavro/Welcome to Kavro.md");
  const auto fixture = read_file(fs::path(KAVRO_TEST_DATA) / "Welcome to Kavro.md");
  ASSERT_TRUE(fixture.has_value());
  EXPECT_EQ(written, fixture);
  EXPECT_EQ(welcome_note_text(), *fixture);

  // A second start leaves the folder alone; one left without notes gets the note again.
  write_file(home.path() / "Kavro/Welcome to Kavro.md", "edited");
  prepare_notes_folder();
  EXPECT_EQ(read_file(home.path() / "Kavro/Welcome to Kavro.md"), "edited");
  fs::remove(home.path() / "Kavro/Welcome to Kavro.md");
  prepare_notes_folder();
  EXPECT_EQ(read_file(home.path() / "Kavro/Welcome to Kavro.md"), fixture);
}

TEST(NotesFolder, UncreatableFolderIsSilent) {
  TempDir root;
  write_file(root.path() / "file", "x");
  prepare_notes_folder(root.path() / "file/Notes");
  EXPECT_FALSE(fs::exists(root.path() / "file/Notes"));
  EXPECT_EQ(read_file(root.path() / "file"), "x");
}

}  // namespace
}  // namespace kavro
