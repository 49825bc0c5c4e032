/*
 * Runs the configuration code against real files in temporary folders, with HOME and the KAVRO
 * variables set for the length of each test. McpConfig works with the development form;
 * PackagedMcp adds an imitation of an installed layout and passes its executable path in. Written
 * files are mostly compared byte for byte with fixtures, where the packaged ones carry markers for
 * paths that differ on each run. Failure cases pin the exact message, and several also check what
 * is left on disk.
 */
#include "host/core/mcp_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "host/core/platform_paths.h"
#include "host/core/settings.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using test_env::ScopedEnv;
using test_env::TempDir;

// A missing file becomes a text that no fixture is expected to hold, so the comparison fails
// readably and cannot pass for an empty file.
std::string read_bytes(const fs::path& p) { return test_env::read_file(p).value_or("<no file>"); }
// Tests call this without creating the parent folders first, so write_file has to do that.
void write_bytes(const fs::path& p, const std::string& bytes) { test_env::write_file(p, bytes); }

const fs::path kFixtures = fs::path(KAVRO_TEST_DATA) / "mcp_config";
// Neither this folder nor the script has to exist: both are only written into entries and
// compared, and no server is started.
const std::string kNotes = "/Users/ana/Notes";
const std::string kScript = "/opt/kavro/server.mjs";

std::string fixture(const std::string& name) { return read_bytes(kFixtures / name); }

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. An empty from would be found at every step and never end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

class McpConfig : public ::testing::Test {
 protected:
  McpConfig() = default;
  fs::path claude_file() const { return home_.path() / ".config/Claude/claude_desktop_config.json"; }
  fs::path cursor_file() const { return home_.path() / ".cursor/mcp.json"; }

  // Has to stay above home_env_, which takes its path from it. Members are torn down in reverse,
  // so the override of HOME ends before the folder it names.
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv script_env_{"KAVRO_MCP_PATH", kScript};
  // Unset, so that a value in the environment of whoever runs the tests cannot decide which notes
  // folder is resolved.
  ScopedEnv notes_env_{"KAVRO_NOTES_DIR", std::nullopt};
};

// The whole path the command takes: the test binary has no kavro-mcp beside it, so the
// development form is what lands in the file.
TEST_F(McpConfig, MissingClaudeFolderIsCreatedWithTheDevelopmentEntry) {
  auto exe = current_executable();
  ASSERT_TRUE(exe.has_value());
  // Guards that premise: a kavro-mcp in the build folder would select the packaged form and fail
  // the fixture comparison below for an unrelated reason.
  ASSERT_FALSE(fs::exists(exe->parent_path() / "kavro-mcp"));

  auto written = write_mcp_config("claude", kNotes);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), home_.path().string() + "/.config/Claude/claude_desktop_config.json");
  EXPECT_EQ(read_bytes(claude_file()), fixture("new.json"));
}

TEST_F(McpConfig, ExistingFilesAreRewrittenOrLeftAlone) {
  // A case with an error must set existing, because the file is compared with it afterwards
  // without a check.
  struct Case {
    std::string name;
    std::optional<std::string> existing;  // nothing: no file
    std::string expected_file;            // fixture the file must equal afterwards
    std::string error;                    // empty: success
  };
  const std::string others = fixture("others.in.json");
  std::vector<Case> cases = {
      {"whitespace only", " \n\t \r\n", "new.json", ""},
      {"empty", "", "new.json", ""},
      {"other servers kept, everything sorted, old entry replaced", others, "others.out.json", ""},
      {"array root", "[1, 2]", "", "Config root is not a JSON object"},
      {"string root", "\"x\"", "", "Config root is not a JSON object"},
      {"servers an array", "{\"mcpServers\": []}", "", "\"mcpServers\" is not a JSON object"},
      {"servers null", "{\"mcpServers\": null}", "", "\"mcpServers\" is not a JSON object"},
      {"not UTF-8", "{\"a\": \"caf\xE9\"}", "", "Existing config isn't valid UTF-8 text, so it was left unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before wrote, so each one starts from its own text alone.
    fs::remove_all(home_.path() / ".cursor");
    if (c.existing) write_bytes(cursor_file(), *c.existing);
    auto r = write_mcp_config("cursor", kNotes);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value(), home_.path().string() + "/.cursor/mcp.json");
      EXPECT_EQ(read_bytes(cursor_file()), fixture(c.expected_file));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(read_bytes(cursor_file()), *c.existing);
    }
  }
}

TEST_F(McpConfig, InvalidJsonNamesWhereAndIsLeftAlone) {
  const std::string broken = "{\n  \"mcpServers\": {,\n}";
  write_bytes(cursor_file(), broken);
  auto r = write_mcp_config("cursor", kNotes);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Existing config isn't valid JSON: ", 0), 0u) << r.error();
  // The stray comma: two spaces, the quoted name in columns 3 to 14, the colon in 15, a space, the
  // brace in 17, then the comma in 18.
  EXPECT_NE(r.error().find("line 2, column 18"), std::string::npos) << r.error();
  // nlohmann starts its messages with the exception's name and id in brackets, which
  // json_reader_message has to leave out.
  EXPECT_EQ(r.error().find("[json.exception"), std::string::npos) << r.error();
  EXPECT_EQ(read_bytes(cursor_file()), broken);
}

TEST_F(McpConfig, ClientsHomeAndFileSystemFailures) {
  // Client names are exact.
  for (std::string client : {"Claude", "CURSOR", "", "claude "}) {
    auto r = write_mcp_config(client, kNotes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Unknown client: " + client);
  }
  // Unknown names fail before create_directories is reached, so not even a folder appears.
  EXPECT_FALSE(fs::exists(home_.path() / ".config"));

  // A folder where the file should be cannot be read, so nothing is written.
  fs::create_directories(claude_file());
  // Linux lets a folder be opened for reading; it is the read that fails, so this message comes by
  // way of read_all.
  auto unreadable = write_mcp_config("claude", kNotes);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "Couldn't read config: Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(claude_file()));

  // A link to a place that cannot be created reads as missing, then fails to write.
  fs::create_directories(cursor_file().parent_path());
  // The folder "gone" does not exist, but .cursor does, so creating the config folder succeeds and
  // only the write can fail.
  fs::create_symlink(home_.path() / "gone" / "mcp.json", cursor_file());
  auto unwritable = write_mcp_config("cursor", kNotes);
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error(), "Couldn't write config: No such file or directory (os error 2)");

  TempDir other;
  write_bytes(other.path() / "home-is-a-file", "x");
  // Held in an optional so that the test can end this override and put another in its place.
  std::optional<ScopedEnv> home_env;
  home_env.emplace("HOME", (other.path() / "home-is-a-file").string());
  auto no_folder = write_mcp_config("cursor", kNotes);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "Couldn't create config folder: Not a directory (os error 20)");

  home_env.reset();
  home_env.emplace("HOME", std::nullopt);
  // The second name is unknown, yet both get the same message because HOME is looked at first.
  for (std::string client : {"claude", "Claude"}) {
    auto r = write_mcp_config(client, kNotes);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Could not find your home folder");
  }
}

// Truncating and then writing would leave a cut-short file when the write fails.
TEST_F(McpConfig, FailedWriteLeavesTheOldFileWhole) {
  const std::string old = fixture("others.in.json");
  write_bytes(cursor_file(), old);
  // The limit set below is the old size plus 50 bytes. The new text is over 100 bytes larger than
  // the old, so it cannot fit, and the write fails partway rather than at its first byte.
  ASSERT_GT(fixture("others.out.json").size(), old.size() + 100);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignored, it lets
  // the write fail with EFBIG instead.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit goes down, since an ordinary process could not raise a lowered hard limit
  // again.
  small.rlim_cur = old.size() + 50;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after the limit and the handler are back: an ASSERT
  // returning early here would leave both in force for later tests.
  auto r = write_mcp_config("cursor", kNotes);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't write config: File too large (os error 27)");
  EXPECT_EQ(read_bytes(cursor_file()), old);
  // Just the config itself is left, so the partly written temporary file is gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator(cursor_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(McpConfig, LinkedConfigStaysALinkAndKeepsItsPermissions) {
  fs::path real = home_.path() / "dotfiles/cursor-mcp.json";
  write_bytes(real, "{}");
  ::chmod(real.c_str(), 0600);
  fs::create_directories(cursor_file().parent_path());
  // A relative target counts from the link's own folder, .cursor, and not from the working
  // directory.
  fs::create_symlink("../dotfiles/cursor-mcp.json", cursor_file());

  auto r = write_mcp_config("cursor", kNotes);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(fs::is_symlink(cursor_file()));
  EXPECT_EQ(read_bytes(real), fixture("new.json"));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // st_mode also carries the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An installed layout: bin/kavro and bin/kavro-mcp, with the data files where this platform
// keeps them beside bin/.
class PackagedMcp : public McpConfig {
 protected:
  PackagedMcp() {
    fs::create_directories(exe_dir());
    write_bytes(exe_dir() / "kavro", "");
    // An empty file is enough, as mcp_invocation looks only at whether it exists.
    write_bytes(exe_dir() / "kavro-mcp", "");
  }
  fs::path exe_dir() const { return app_.path() / "bin"; }
  fs::path exe() const { return exe_dir() / "kavro"; }
  fs::path resources() const { return platform_resources_dir(exe_dir()); }
  // Fills the markers of a fixture with this run's temporary paths. host_data_dir() must have an
  // answer, so call it while the fixture's HOME is in place.
  std::string expected(const std::string& name) const {
    std::string text = replace_all(fixture(name), "@EXE_DIR@", exe_dir().string());
    text = replace_all(text, "@RES@", resources().string());
    return replace_all(text, "@DATA@", host_data_dir().value().string());
  }
  TempDir app_;
};

TEST_F(PackagedMcp, ModelCacheBesideTheSettingsWithoutAModelsFolder) {
  // The path is passed in because current_executable() would give the test binary.
  auto r = write_mcp_config("claude", mcp_invocation(kNotes, exe()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_bytes(claude_file()), expected("packaged_cache.json"));
}

TEST_F(PackagedMcp, BundledModelsWhenTheXenovaFolderExists) {
  // Left empty: the folder's existence alone switches from the cache variable to KAVRO_MODEL_DIR.
  fs::create_directories(resources() / "models/Xenova");
  auto r = write_mcp_config("claude", mcp_invocation(kNotes, exe()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_bytes(claude_file()), expected("packaged_models.json"));

  // A models folder without Xenova is not the bundled models.
  fs::remove_all(resources() / "models/Xenova");
  EXPECT_EQ(mcp_invocation(kNotes, exe()).env.count("KAVRO_MODEL_DIR"), 0u);
}

TEST_F(PackagedMcp, InvocationFormsAndTheirEnvironment) {
  // Declared outside the block because only the call has to run without HOME; the checks follow
  // once it is back.
  McpInvocation no_home_inv;
  {
    ScopedEnv no_home("HOME", std::nullopt);
    no_home_inv = mcp_invocation(kNotes, exe());
  }
  EXPECT_EQ(no_home_inv.program, (exe_dir() / "kavro-mcp").string());
  EXPECT_EQ(no_home_inv.args, std::vector<std::string>{kNotes});
  // No home means no data folder, and there are no bundled models here, so neither model variable
  // is set.
  EXPECT_EQ(no_home_inv.env,
            (std::map<std::string, std::string>{{"KAVRO_EMBEDDINGS", "local"},
                                                {"KAVRO_ORT_WASM_DIR", (resources() / "ort").string()}}));

  // A dangling kavro-mcp, an unknown executable or a bare name: the development form.
  fs::remove(exe_dir() / "kavro-mcp");
  fs::create_symlink(app_.path() / "nowhere", exe_dir() / "kavro-mcp");
  // The first path gets as far as the existence test and fails it; the other two stop earlier, at
  // an empty exe_dir.
  for (auto exe_path : {std::optional<fs::path>(exe()), std::optional<fs::path>(), std::optional<fs::path>("kavro")}) {
    McpInvocation dev = mcp_invocation(kNotes, exe_path);
    EXPECT_EQ(dev.program, "node");
    EXPECT_EQ(dev.args, (std::vector<std::string>{kScript, kNotes}));
    EXPECT_EQ(dev.env, (std::map<std::string, std::string>{{"KAVRO_EMBEDDINGS", "local"}}));
  }

  // Only existence counts: a folder named kavro-mcp is the packaged form too.
  fs::remove(exe_dir() / "kavro-mcp");
  fs::create_directories(exe_dir() / "kavro-mcp");
  EXPECT_EQ(mcp_invocation(kNotes, exe()).program, (exe_dir() / "kavro-mcp").string());
}

TEST_F(McpConfig, DevelopmentScriptFallsBackWithoutAUsableVariable) {
  EXPECT_EQ(dev_server_script(), kScript);
  std::string fallback;
  {
    ScopedEnv unset("KAVRO_MCP_PATH", std::nullopt);
    // The built-in path is asked for rather than spelled out, so it can change without breaking
    // this test.
    fallback = dev_server_script();
  }
  EXPECT_FALSE(fallback.empty());
  EXPECT_NE(fallback, kScript);
  // The byte FF never occurs in UTF-8, so the variable is set but unusable.
  ScopedEnv bad("KAVRO_MCP_PATH", "/bad/\xFF.js");
  EXPECT_EQ(dev_server_script(), fallback);
  EXPECT_EQ(mcp_invocation(kNotes, std::nullopt).args.front(), fallback);
}

TEST_F(McpConfig, ConnectUsesTheGivenFolderOrTheResolvedOne) {
  auto given = connect_mcp("cursor", std::string("/does/not/exist"));
  ASSERT_TRUE(given.ok()) << given.error();
  // The quotes are part of the search, so it matches the whole JSON string and not a piece of a
  // longer path.
  EXPECT_NE(read_bytes(cursor_file()).find("\"/does/not/exist\""), std::string::npos);

  ScopedEnv notes("KAVRO_NOTES_DIR", "/from/the/variable");
  auto resolved = connect_mcp("cursor", std::nullopt);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  std::string text = read_bytes(cursor_file());
  EXPECT_NE(text.find("\"/from/the/variable\""), std::string::npos) << text;
  // The second call replaced the entry, so nothing of the first folder may remain.
  EXPECT_EQ(text.find("/does/not/exist"), std::string::npos) << text;

  auto wrong = connect_mcp("Claude", std::nullopt);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "Unknown client: Claude");
}

}  // namespace
}  // namespace kavro
