// macOS: everything of ours in one Application Support folder, and the clients' own places.
#include <cstdlib>

#include "host/core/platform_paths.h"

namespace kavro {
namespace fs = std::filesystem;

std::optional<fs::path> platform_settings_file() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return fs::path(std::string(home) + "/Library/Application Support/com.kavro.app/kavro-settings.json");
}

std::optional<fs::path> platform_data_dir() {
  auto settings = platform_settings_file();
  if (!settings) return std::nullopt;
  return settings->parent_path();
}

std::optional<fs::path> platform_legacy_data_dir() { return std::nullopt; }

fs::path platform_resources_dir(const fs::path& exe_dir) {
  fs::path parent = exe_dir.parent_path();
  if (parent.empty() || parent == exe_dir) return exe_dir;
  return parent / "Resources";
}

std::optional<std::string> platform_client_config(std::string_view client, const std::string& home) {
  if (client == "claude") return home + "/Library/Application Support/Claude/claude_desktop_config.json";
  if (client == "cursor") return home + "/.cursor/mcp.json";
  if (client == "windsurf") return home + "/.codeium/windsurf/mcp_config.json";
  if (client == "gemini") return home + "/.gemini/settings.json";
  if (client == "lmstudio") return home + "/.lmstudio/mcp.json";
  return std::nullopt;
}

}  // namespace kavro
