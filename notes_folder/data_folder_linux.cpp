// Linux: the XDG base directories.
#include <cstdlib>
#include <string>

#include "notes_folder/data_folder.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

// An XDG variable counts only when it holds an absolute path; otherwise HOME + the fallback.
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
  if (const char* v = std::getenv(variable); v && v[0] == '/') return fs::path(v);
  if (const char* home = std::getenv("HOME")) return fs::path(std::string(home) + fallback);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> host_config_dir() {
  auto config = xdg_dir("XDG_CONFIG_HOME", "/.config");
  if (!config) return std::nullopt;
  return *config / "kavro";
}

std::optional<fs::path> host_data_dir() {
  auto data = xdg_dir("XDG_DATA_HOME", "/.local/share");
  if (!data) return std::nullopt;
  return *data / "kavro";
}

}  // namespace kavro
