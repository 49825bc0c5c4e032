// macOS: the clients' own places.
#include <cstdlib>

#include "host/core/platform_paths.h"

namespace kavro {
namespace fs = std::filesystem;

std::optional<fs::path> platform_legacy_data_dir() { return std::nullopt; }

fs::path platform_resources_dir(const fs::path& exe_dir) {
  fs::path parent = exe_dir.parent_path();
  if (parent.empty() || parent == exe_dir) return exe_dir;
  return parent / "Resources";
}

std::optional<std::string> platform_client_config(std::string_view client, const std::string& home) {
  if (client == "claude") return home + "/Library/Application Support/Claude/claude_desktop_config.json";
  return std::nullopt;
}

}  // namespace kavro
