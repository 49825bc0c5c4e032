// The workspace, linking and AI-client commands as the bridge calls them.
#include <gtest/gtest.h>

#include "host/core/commands.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_env::ScopedEnv;
using test_env::TempDir;

class CancellingDialogs : public Dialogs {
 public:
  void show_message(const std::string&, const std::string&) override {}
  std::optional<std::string> pick_folder() override { return std::nullopt; }
};

class WorkspaceCommands : public ::testing::Test {
 protected:
  fs::path notes() const { return home_.path() / "My Notes"; }
  CommandOutcome run(std::string_view name, const json& args) { return run_command(name, args, dialogs_); }

  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv notes_env_{"KAVRO_NOTES_DIR", notes().string()};
  ScopedEnv script_env_{"KAVRO_MCP_PATH", "/opt/kavro/server.mjs"};
  ScopedEnv git_global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  ScopedEnv git_ceiling_{"GIT_CEILING_DIRECTORIES", home_.path().string()};
  CancellingDialogs dialogs_;
};

TEST_F(WorkspaceCommands, AnswersWithTheResolvedFolder) {
  CommandOutcome ws = run("get_workspace", json::object());
  ASSERT_TRUE(ws.ok) << ws.error;
  EXPECT_EQ(ws.value, json({{"notesDir", notes().string()}, {"isRepo", false}, {"remote", nullptr}}));

  fs::create_directories(notes());
  CommandOutcome linked = run("connect_github", {{"url", " https://github.com/ana/notes.git "}});
  ASSERT_TRUE(linked.ok) << linked.error;
  EXPECT_EQ(linked.value,
            json({{"notesDir", notes().string()}, {"isRepo", true}, {"remote", "https://github.com/ana/notes.git"}}));

  CommandOutcome mcp = run("connect_mcp", {{"client", "cursor"}, {"notesDir", nullptr}});
  ASSERT_TRUE(mcp.ok) << mcp.error;
  EXPECT_EQ(mcp.value, home_.path().string() + "/.cursor/mcp.json");
  EXPECT_EQ(
      json::parse(test_env::read_file(home_.path() / ".cursor/mcp.json").value_or(""))["mcpServers"]["kavro"]["args"],
      json({"/opt/kavro/server.mjs", notes().string()}));

  CommandOutcome picked = run("pick_workspace", json::object());
  ASSERT_TRUE(picked.ok) << picked.error;
  EXPECT_TRUE(picked.value.is_null());
}

TEST_F(WorkspaceCommands, RejectsWhatCannotBeDecodedOrDone) {
  struct Case {
    std::string name;
    json args;
    std::string error;
  };
  std::vector<Case> cases = {
      {"connect_github", json::object(), "command connect_github missing required key url"},
      {"connect_github", {{"url", "   "}}, "Please enter a repository URL."},
      {"connect_mcp", json::object(), "command connect_mcp missing required key client"},
      {"connect_mcp", {{"client", "Claude"}}, "Unknown client: Claude"},
  };
  for (const auto& c : cases) {
    CommandOutcome out = run(c.name, c.args);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.error, c.error) << c.name;
  }
  CommandOutcome wrong = run("connect_mcp", {{"client", "cursor"}, {"notesDir", 7}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.error.find("notesDir"), std::string::npos) << wrong.error;
  EXPECT_FALSE(fs::exists(home_.path() / ".cursor"));
}

}  // namespace
}  // namespace kavro
