#include "host/core/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "notes_folder/file_error.h"
#include "host/core/platform_paths.h"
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

// Writes `bytes` to a fresh file beside `target` and renames it over `target`.
Result<void> replace_file(const fs::path& target, const std::string& bytes) {
  static std::atomic<unsigned> counter{0};
  const fs::path tmp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                                               "." + std::to_string(counter++) + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error{file_error_text(errno)};
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  int err = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return Error{file_error_text(err)};
  }
  return {};
}

}  // namespace

std::optional<fs::path> settings_path() { return platform_settings_file(); }

std::optional<fs::path> host_data_dir() { return platform_data_dir(); }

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
