#pragma once
// Fresh temporary folders and small file helpers for the tests.
#include <sched.h>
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

// Sets the calling thread's cores for the scope, the first `count` of them (all for 0): the walk
// stats on as many threads as it may use.
class Cores {
 public:
  explicit Cores(int count) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    if (count <= 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < count; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &one);
        ++n;
      }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~Cores() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

}  // namespace kavro::mcp::testing
