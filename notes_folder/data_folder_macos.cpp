// macOS: everything of ours in one Application Support folder.
#include <cstdlib>
#include <string>

#include "notes_folder/data_folder.h"

namespace kavro {
namespace fs = std::filesystem;

std::optional<fs::path> host_config_dir() {
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return fs::path(std::string(home) + "/Library/Application Support/com.kavro.app");
}

std::optional<fs::path> host_data_dir() { return host_config_dir(); }

}  // namespace kavro
