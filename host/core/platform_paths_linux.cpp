// Linux: the files the Linux builds of the AI clients read, and where earlier builds kept data.
#include <cstdlib>

#include "host/core/platform_paths.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

std::string config_home(const std::string& home) {
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && v[0] == '/') return v;
  return home + "/.config";
}

}  // namespace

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
  return std::nullopt;
}

}  // namespace kavro
