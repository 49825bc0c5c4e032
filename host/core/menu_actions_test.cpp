#include "host/core/menu_actions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "host/core/settings.h"
#include "notes_folder/file_error.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using test_env::read_file;
using test_env::ScopedEnv;
using test_env::TempDir;
using test_env::write_file;

struct Shown {
  std::string title, message;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << "[" << s.title << "] " << s.message; }

// Answers the picker with a set reply and records every message.
struct StandInDialogs : Dialogs {
  std::mutex m;
  std::optional<std::string> answer;
  int picks = 0;
  std::thread::id picked_on;
  std::vector<Shown> shown;
  std::promise<void> first_message;

  void show_message(const std::string& title, const std::string& message) override {
    std::lock_guard lock(m);
    shown.push_back({title, message});
    if (shown.size() == 1) first_message.set_value();
  }
  std::optional<std::string> pick_folder() override {
    std::lock_guard lock(m);
    ++picks;
    picked_on = std::this_thread::get_id();
    return answer;
  }
};

void run_git(const fs::path& dir, const std::string& args) {
  std::string cmd = "git -C '" + dir.string() + "' " + args + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

constexpr const char* kNoRepo = "Git: not a repository yet (no version history or GitHub sync).";
const std::string kClaudeConfig = "{home}/.config/Claude/claude_desktop_config.json";
const std::string kClaudeConnected =
    "Added Kavro to Claude Desktop's MCP config.\n\nNotes folder:\n{home}/Kavro\n\nConfig:\n" + kClaudeConfig +
    "\n\nRestart Claude Desktop (fully quit and reopen), then ask it about your notes. If Claude Desktop isn't "
    "installed yet, install it first \u2014 the config is already in place.";

struct Case {
  const char* name;
  std::function<void(const fs::path& home)> setup;
  std::optional<std::string> picker_answer;  // {home} is replaced
  std::function<void(Dialogs&)> action;
  std::vector<Shown> expected;  // {home} is replaced
  std::function<void(const fs::path& home)> check;
};

TEST(MenuActions, DialogsOfTheFourActions) {
  auto nothing = [](const fs::path&) {};
  auto info = [](Dialogs& d) { show_folder_info(d); };
  auto choose = [](Dialogs& d) { choose_folder(d); };
  auto claude = [](Dialogs& d) { handle_connect(d, "claude", "Claude Desktop"); };
  auto cursor = [](Dialogs& d) { handle_connect(d, "cursor", "Cursor"); };
  auto settings_file = [](const fs::path& home) { return home / ".config/kavro/kavro-settings.json"; };
  const std::string old_settings = "{\n  \"notesDir\": \"/old/notes\"\n}";

  const std::vector<Case> cases = {
      {"notes folder that is not a repository",
       nothing,
       {},
       info,
       {{"Kavro \u2014 Notes folder", "Syncing notes from:\n{home}/Kavro\n\n" + std::string(kNoRepo)}},
       nothing},
      {"notes folder linked to a remote",
       [](const fs::path& home) {
         fs::create_directories(home / "Kavro");
         run_git(home / "Kavro", "init -q");
         run_git(home / "Kavro", "remote add origin git@github.com:ana/notes.git");
       },
       {},
       info,
       {{"Kavro \u2014 Notes folder",
         "Syncing notes from:\n{home}/Kavro\n\nGit: connected to\ngit@github.com:ana/notes.git"}},
       nothing},
      {"notes folder in a repository without origin",
       [](const fs::path& home) {
         fs::create_directories(home / "Kavro");
         run_git(home / "Kavro", "init -q");
       },
       {},
       info,
       {{"Kavro \u2014 Notes folder",
         "Syncing notes from:\n{home}/Kavro\n\nGit: a repository, but no 'origin' remote \u2014 not linked to "
         "GitHub yet."}},
       nothing},
      {"cancelled picker shows and saves nothing",
       [&](const fs::path& home) { write_file(settings_file(home), old_settings); },
       std::nullopt,
       choose,
       {},
       [&](const fs::path& home) { EXPECT_EQ(read_file(settings_file(home)), old_settings); }},
      {"picker answering with another host's URL counts as a cancel",
       [&](const fs::path& home) { write_file(settings_file(home), old_settings); },
       "file://server/share/notes",
       choose,
       {},
       [&](const fs::path& home) { EXPECT_EQ(read_file(settings_file(home)), old_settings); }},
      {"chosen folder is stored and announced",
       nothing,
       "{home}/Elsewhere",
       choose,
       {{"Notes folder set", "Now syncing:\n{home}/Elsewhere\n\n" + std::string(kNoRepo) +
                                 "\n\nUse Kavro \u25B8 Connect\u2026 to point your AI at this folder."}},
       [](const fs::path& home) { EXPECT_EQ(load_notes_dir(), home / "Elsewhere"); }},
      {"chosen folder given as a file URL",
       nothing,
       "file://{home}/My%20Notes",
       choose,
       {{"Notes folder set", "Now syncing:\n{home}/My Notes\n\n" + std::string(kNoRepo) +
                                 "\n\nUse Kavro \u25B8 Connect\u2026 to point your AI at this folder."}},
       [](const fs::path& home) { EXPECT_EQ(load_notes_dir(), home / "My Notes"); }},
      {"settings folder that cannot be made",
       [](const fs::path& home) { write_file(home / ".config", "a file where a folder should be"); },
       "{home}/Elsewhere",
       choose,
       {{"Couldn't save", file_error_text(ENOTDIR)}},
       [](const fs::path& home) { EXPECT_EQ(load_notes_dir(), home / "Kavro"); }},
      {"connected to Claude Desktop",
       nothing,
       {},
       claude,
       {{"Connected to Claude Desktop", kClaudeConnected}},
       [](const fs::path& home) {
         auto doc = nlohmann::json::parse(read_file(replace_all(kClaudeConfig, "{home}", home.string())).value());
         EXPECT_EQ(doc["mcpServers"]["kavro"]["args"].back(), (home / "Kavro").string());
       }},
      {"connecting twice gives the same dialog and one entry",
       nothing,
       {},
       [&](Dialogs& d) {
         claude(d);
         claude(d);
       },
       {{"Connected to Claude Desktop", kClaudeConnected}, {"Connected to Claude Desktop", kClaudeConnected}},
       [](const fs::path& home) {
         auto doc = nlohmann::json::parse(read_file(replace_all(kClaudeConfig, "{home}", home.string())).value());
         EXPECT_EQ(doc["mcpServers"].size(), 1u);
         EXPECT_TRUE(doc["mcpServers"].contains("kavro"));
       }},
      {"connected to Cursor beside another server",
       [](const fs::path& home) {
         write_file(home / ".cursor/mcp.json", R"({"mcpServers": {"other": {"command": "x"}}})");
       },
       {},
       cursor,
       {{"Connected to Cursor",
         "Added Kavro to Cursor's MCP config.\n\nNotes folder:\n{home}/Kavro\n\nConfig:\n{home}/.cursor/mcp.json\n\n"
         "Restart Cursor (fully quit and reopen), then ask it about your notes. If Cursor isn't installed yet, "
         "install it first \u2014 the config is already in place."}},
       [](const fs::path& home) {
         auto doc = nlohmann::json::parse(read_file(home / ".cursor/mcp.json").value());
         EXPECT_EQ(doc["mcpServers"]["other"]["command"], "x");
         EXPECT_TRUE(doc["mcpServers"].contains("kavro"));
       }},
      {"malformed Cursor file is reported and left unchanged",
       [](const fs::path& home) { write_file(home / ".cursor/mcp.json", "{ \"mcpServers\": "); },
       {},
       cursor,
       {{"Couldn't connect", "Existing config isn't valid JSON: *"}},
       [](const fs::path& home) { EXPECT_EQ(read_file(home / ".cursor/mcp.json"), "{ \"mcpServers\": "); }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    ScopedEnv notes_env("KAVRO_NOTES_DIR", std::nullopt);
    c.setup(home.path());
    StandInDialogs dialogs;
    if (c.picker_answer) dialogs.answer = replace_all(*c.picker_answer, "{home}", home.path().string());
    c.action(dialogs);

    ASSERT_EQ(dialogs.shown.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      std::string want = replace_all(c.expected[i].message, "{home}", home.path().string());
      const Shown& got = dialogs.shown[i];
      EXPECT_EQ(got.title, c.expected[i].title);
      // A message ending in "*" names only how it begins: the rest is the JSON reader's.
      if (want.ends_with("*")) {
        want.pop_back();
        EXPECT_TRUE(got.message.starts_with(want) && got.message.size() > want.size()) << got;
      } else {
        EXPECT_EQ(got.message, want);
      }
    }
    c.check(home.path());
  }
}

TEST(MenuActions, EventHandlerRunsOnlyTheMenusItemsAndPicksOffTheCallingThread) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ScopedEnv notes_env("KAVRO_NOTES_DIR", std::nullopt);

  for (std::string_view id : {"", "Folder_Info", "folder_info ", "quit", "undo", "connect_claude_desktop"}) {
    StandInDialogs dialogs;
    EXPECT_FALSE(handle_menu_event(id, dialogs)) << id;
    EXPECT_TRUE(dialogs.shown.empty()) << id;
    EXPECT_EQ(dialogs.picks, 0) << id;
  }

  StandInDialogs info;
  EXPECT_TRUE(handle_menu_event("folder_info", info));
  ASSERT_EQ(info.shown.size(), 1u);
  EXPECT_EQ(info.shown[0].title, "Kavro \u2014 Notes folder");

  StandInDialogs cursor;
  EXPECT_TRUE(handle_menu_event("connect_cursor", cursor));
  ASSERT_EQ(cursor.shown.size(), 1u);
  EXPECT_EQ(cursor.shown[0].title, "Connected to Cursor");

  StandInDialogs choose;
  choose.answer = (home.path() / "Picked").string();
  auto shown = choose.first_message.get_future();
  EXPECT_TRUE(handle_menu_event("choose_folder", choose));
  ASSERT_EQ(shown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::lock_guard lock(choose.m);
  EXPECT_NE(choose.picked_on, std::this_thread::get_id());
  EXPECT_EQ(choose.shown[0].title, "Notes folder set");
  EXPECT_EQ(load_notes_dir(), home.path() / "Picked");
}

}  // namespace
}  // namespace kavro
