#include <gtest/gtest.h>

#include "host/core/mcp_config.h"
#include "host/core/platform_paths.h"
#include "host/core/settings.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using Env = kavro::test_env::ScopedEnv;
using std::nullopt;

struct PathsCase {
  const char* what;
  std::optional<std::string> home, config, data;  // HOME, XDG_CONFIG_HOME, XDG_DATA_HOME
  std::optional<std::string> settings, data_dir, claude;
};

TEST(LinuxPaths, FollowTheXdgFoldersWithHomeFallbacks) {
  const PathsCase cases[] = {
      {"defaults below HOME", "/home/ana", nullopt, nullopt, "/home/ana/.config/kavro/kavro-settings.json",
       "/home/ana/.local/share/kavro", "/home/ana/.config/Claude/claude_desktop_config.json"},
      {"XDG folders win", "/home/ana", "/cfg", "/dat", "/cfg/kavro/kavro-settings.json", "/dat/kavro",
       "/cfg/Claude/claude_desktop_config.json"},
      {"relative XDG values are ignored", "/home/ana", "cfg", "", "/home/ana/.config/kavro/kavro-settings.json",
       "/home/ana/.local/share/kavro", "/home/ana/.config/Claude/claude_desktop_config.json"},
      {"no HOME but XDG folders", nullopt, "/cfg", "/dat", "/cfg/kavro/kavro-settings.json", "/dat/kavro", nullopt},
      {"nothing at all", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt},
  };
  for (const PathsCase& c : cases) {
    Env home("HOME", c.home), config("XDG_CONFIG_HOME", c.config), data("XDG_DATA_HOME", c.data);
    auto as_text = [](const std::optional<fs::path>& p) { return p ? std::optional(p->string()) : nullopt; };
    EXPECT_EQ(as_text(settings_path()), c.settings) << c.what;
    EXPECT_EQ(as_text(host_data_dir()), c.data_dir) << c.what;
    auto claude = mcp_config_path("claude");
    EXPECT_EQ(claude.ok() ? std::optional(claude.value()) : nullopt, c.claude) << c.what;
    if (c.home) {
      EXPECT_EQ(mcp_config_path("cursor").value(), *c.home + "/.cursor/mcp.json") << c.what;
    }
  }
}

TEST(LinuxPaths, PackagedDataFilesLieInShareBesideBin) {
  EXPECT_EQ(platform_resources_dir("/usr/bin"), fs::path("/usr/share/kavro"));
  EXPECT_EQ(platform_resources_dir("/"), fs::path("/"));
  Env home("HOME", "/home/ana");
  EXPECT_EQ(platform_legacy_data_dir(), fs::path("/home/ana/Library/Application Support/com.kavro.app"));
}

}  // namespace
}  // namespace kavro
