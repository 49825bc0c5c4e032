#include "host/core/settings.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "notes_folder/atomic_write.h"
#include "notes_folder/data_folder.h"
#include "notes_folder/file_error.h"
#include "notes_folder/unicode_text.h"

namespace kavro {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buf).str();
}

std::optional<fs::path> stored_notes_dir() {
  const auto path = settings_path();
  if (!path) return std::nullopt;
  const auto text = read_file(*path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  const auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find("notesDir");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  const auto& dir = it->get_ref<const std::string&>();
  if (trim_white_space(dir).empty()) return std::nullopt;
  return fs::path(dir);
}

}  // namespace

std::optional<fs::path> settings_path() {
  auto dir = host_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "kavro-settings.json";
}

fs::path load_notes_dir() {
  if (auto stored = stored_notes_dir()) return *stored;
  if (const char* env = std::getenv("KAVRO_NOTES_DIR"); env && is_valid_utf8(env)) return fs::path(env);
  if (const char* home = std::getenv("HOME")) return fs::path(std::string(home) + "/Kavro");
  return fs::path("Kavro");
}

Result<void> save_notes_dir(const fs::path& dir) {
  const auto path = settings_path();
  if (!path) return Error{"Could not find your home folder"};
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return Error{file_error_text(ec)};
  nlohmann::json doc = nlohmann::json::object();
  doc["notesDir"] = to_valid_utf8(dir.string());
  return replace_file(*path, doc.dump(2));
}

}  // namespace kavro
