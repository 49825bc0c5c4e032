// Linux: the XDG base directories, and the files the Linux builds of the AI clients read.
#include <cstdlib>

#include "host/core/platform_paths.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise HOME + the fallback.
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v);
  if (const char* home = std::getenv("HOME")) return fs::path(std::string(home) + fallback);
  return std::nullopt;
}

std::string config_home(const std::string& home) {
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && v[0] == '/') return v;
  return home + "/.config";
}

}  // namespace

std::optional<fs::path> platform_settings_file() {
  auto config = xdg_dir("XDG_CONFIG_HOME", "/.config");
  if (!config) return std::nullopt;
  return *config / "kavro" / "kavro-settings.json";
}

std::optional<fs::path> platform_data_dir() {
  auto data = xdg_dir("XDG_DATA_HOME", "/.local/share");
  if (!data) return std::nullopt;
  return *data / "kavro";
}

std::optional<fs::path> platform_legacy_data_dir() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return fs::path(std::string(home) + "/Library/Application Support/com.kavro.app");
}

fs::path platform_resources_dir(const fs::path& exe_dir) {
  fs::path parent = exe_dir.parent_path();
  if (parent.empty() || parent == exe_dir) return exe_dir;
  return parent / "share" / "kavro";
}

std::optional<std::string> platform_client_config(std::string_view client, const std::string& home) {
  // Claude Desktop's Linux builds are Electron apps, whose data follows XDG_CONFIG_HOME.
  if (client == "claude") return config_home(home) + "/Claude/claude_desktop_config.json";
  if (client == "cursor") return home + "/.cursor/mcp.json";
  if (client == "windsurf") return home + "/.codeium/windsurf/mcp_config.json";
  if (client == "gemini") return home + "/.gemini/settings.json";
  if (client == "lmstudio") return home + "/.lmstudio/mcp.json";
  return std::nullopt;
}

}  // namespace kavro
