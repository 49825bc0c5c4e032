#include "host/core/ai_clients.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "host/core/mcp_config.h"
#include "host/core/menu_actions.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_env::read_file;
using test_env::ScopedEnv;
using test_env::TempDir;
using test_env::write_file;

McpInvocation invocation() { return {"/opt/kavro/kavro-mcp", {"/home/u/My Notes"}, {{"KAVRO_EMBEDDINGS", "local"}}}; }

json entry() {
  return {
      {"args", {"/home/u/My Notes"}}, {"command", "/opt/kavro/kavro-mcp"}, {"env", {{"KAVRO_EMBEDDINGS", "local"}}}};
}

// The stretch of `before` that `after` does not keep: what lies between their common start
// and their common end.
std::string changed_stretch(const std::string& before, const std::string& after) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  return before.substr(head, before.size() - head - tail);
}

TEST(AiClients, FilesHoldingOtherSettingsChangeOnlyInTheirKavroEntry) {
  struct Case {
    const char* what;
    const char* client;
    const char* file;  // below HOME
    std::string before;
    std::string old_entry = "";  // the only text that may go: an earlier entry of ours
  } cases[] = {
      {"Windsurf, four-space indent, another server", "windsurf", ".codeium/windsurf/mcp_config.json",
       "{\n    \"mcpServers\": {\n        \"github\": {\n            \"command\": \"npx\",\n            \"args\": "
       "[\"-y\", "
       "\"@modelcontextprotocol/server-github\"],\n            \"env\": { \"GITHUB_PERSONAL_ACCESS_TOKEN\": "
       "\"<token>\" }\n"
       "        }\n    }\n}\n"},
      {"Gemini CLI settings with comments and an empty server list", "gemini", ".gemini/settings.json",
       "{\n  // chosen in /theme\n  \"theme\": \"GitHub\",\n  \"selectedAuthType\": \"oauth-personal\",\n  "
       "\"mcpServers\": {}\n}\n"},
      {"Gemini CLI settings without servers", "gemini", ".gemini/settings.json", "{\"theme\":\"Dracula\",\"zeta\":1}"},
      {"LM Studio with an old entry of ours between others", "lmstudio", ".lmstudio/mcp.json",
       "{\n  \"mcpServers\": {\n    \"a\": {\"command\": \"x\"},\n    \"kavro\": { \"command\": \"/old/kavro-mcp\", "
       "\"args\": "
       "[\"/old\"], \"extra\": true },\n    \"memory\": {\"command\": \"npx\", \"args\": [\"-y\", "
       "\"@modelcontextprotocol/server-memory\"]}\n  }\n}",
       "{ \"command\": \"/old/kavro-mcp\", \"args\": [\"/old\"], \"extra\": true }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    ScopedEnv home_env("HOME", home.path().string());
    write_file(home.path() / c.file, c.before);
    auto written = write_mcp_config(c.client, invocation());
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written.value(), (home.path() / c.file).string());
    std::string after = read_file(home.path() / c.file).value();
    // Nothing of the user's is rewritten: the entry is added, or an earlier one replaced.
    std::string gone = changed_stretch(c.before, after);
    EXPECT_NE(c.old_entry.find(gone), std::string::npos) << "changed: " << gone << "\nin:\n" << after;
    json expected = json::parse(c.before, nullptr, true, true);
    expected["mcpServers"]["kavro"] = entry();
    EXPECT_EQ(json::parse(after, nullptr, true, true), expected) << after;
    // Connecting again changes nothing more.
    ASSERT_TRUE(write_mcp_config(c.client, invocation()).ok());
    EXPECT_EQ(read_file(home.path() / c.file).value(), after);
  }
}

TEST(AiClients, EditedFilesThatAreMissingOrMisshapenAreMadeOrLeftAlone) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().string());
  ASSERT_TRUE(write_mcp_config("windsurf", invocation()).ok());
  EXPECT_EQ(json::parse(read_file(home.path() / ".codeium/windsurf/mcp_config.json").value()),
            (json{{"mcpServers", {{"kavro", entry()}}}}));
  struct Case {
    std::string text;
    std::string error;  // "*": how it begins
  } cases[] = {
      {R"({"mcpServers": []})", "\"mcpServers\" is not a JSON object"},
      {"[1]", "Config root is not a JSON object"},
      {"{\"mcpServers\": ", "Existing config isn't valid JSON: *"},
  };
  for (const Case& c : cases) {
    fs::path file = home.path() / ".gemini/settings.json";
    write_file(file, c.text);
    auto written = write_mcp_config("gemini", invocation());
    ASSERT_FALSE(written.ok()) << c.text;
    if (c.error.ends_with("*"))
      EXPECT_TRUE(written.error().starts_with(c.error.substr(0, c.error.size() - 1))) << written.error();
    else
      EXPECT_EQ(written.error(), c.error);
    EXPECT_EQ(read_file(file).value(), c.text);
  }
}

// A stand-in for a client's command-line tool: it records its arguments, one per line, and
// answers as told.
void stand_in(const fs::path& bin, const std::string& name, const fs::path& log, int status = 0) {
  write_file(bin / name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log.string() +
                             "'\necho ---- >> '" + log.string() + "'\n" +
                             (status ? "echo 'boom: no profile' >&2\nexit " + std::to_string(status) + "\n" : ""));
  ::chmod((bin / name).c_str(), 0755);
}

std::vector<std::vector<std::string>> calls(const fs::path& log) {
  std::vector<std::vector<std::string>> out(1);
  std::string text = read_file(log).value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == "----")
      out.emplace_back();
    else
      out.back().push_back(line);
  }
  out.pop_back();
  return out;
}

TEST(AiClients, ClientsWithTheirOwnCommandAreSetUpByRunningIt) {
  TempDir dir;
  ScopedEnv home_env("HOME", (dir.path() / "home").string());
  fs::path bin = dir.path() / "bin", log = dir.path() / "calls.log";
  stand_in(bin, "code", log);
  stand_in(bin, "claude", log);
  ScopedEnv path_env("PATH", bin.string() + ":/usr/bin:/bin");

  auto vscode = write_mcp_config("vscode", invocation());
  ASSERT_TRUE(vscode.ok()) << vscode.error();
  auto ran = calls(log);
  ASSERT_EQ(ran.size(), 1u);
  ASSERT_EQ(ran[0].size(), 2u);
  EXPECT_EQ(ran[0][0], "--add-mcp");
  json added = entry();
  added["name"] = "kavro";
  EXPECT_EQ(json::parse(ran[0][1]), added);
  EXPECT_EQ(vscode.value(), "code --add-mcp '" + ran[0][1] + "'");

  fs::remove(log);
  auto claude_code = write_mcp_config("claude-code", invocation());
  ASSERT_TRUE(claude_code.ok()) << claude_code.error();
  ran = calls(log);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0], (std::vector<std::string>{"mcp", "remove", "--scope", "user", "kavro"}));
  EXPECT_EQ(ran[1], (std::vector<std::string>{"mcp", "add", "--scope", "user", "kavro", "-e", "KAVRO_EMBEDDINGS=local",
                                              "--", "/opt/kavro/kavro-mcp", "/home/u/My Notes"}));
  EXPECT_EQ(claude_code.value(),
            "claude mcp add --scope user kavro -e KAVRO_EMBEDDINGS=local -- /opt/kavro/kavro-mcp '/home/u/My Notes'");
  // Nothing of the clients' own files is touched.
  EXPECT_FALSE(fs::exists(dir.path() / "home"));

  stand_in(bin, "code", log, 3);
  auto failed = write_mcp_config("vscode", invocation());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "code --add-mcp failed: boom: no profile");

  ScopedEnv no_tools("PATH", (dir.path() / "empty").string());
  auto missing = write_mcp_config("claude-code", invocation());
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("Couldn't run claude: ")) << missing.error();
  EXPECT_TRUE(missing.error().ends_with(". Is Claude Code's command-line tool installed and on your PATH?"))
      << missing.error();
}

TEST(AiClients, EveryClientHasItsMenuItemAndItsSetUp) {
  std::vector<std::string> titles;
  for (const MenuItem& item : menu_items()) titles.push_back(item.title);
  for (const AiClient& client : ai_clients()) {
    std::string title = "Connect Notes to " + std::string(client.name) + "\u2026";
    EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
  }
  EXPECT_EQ(find_ai_client("Claude"), nullptr);  // exact case
  EXPECT_EQ(find_ai_client("gemini")->setup, ClientSetup::kEditedFile);
}

}  // namespace
}  // namespace kavro
