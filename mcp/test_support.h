#pragma once
// Fresh temporary folders and small file helpers for the tests.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "notes_folder/test_env.h"

namespace kavro::mcp::testing {

using kavro::test_env::TempDir;
using kavro::test_env::write_file;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Moves a file's time well into the past, so the index trusts it on the first run.
inline void age(const std::filesystem::path& path) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

}  // namespace kavro::mcp::testing
