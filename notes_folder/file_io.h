#pragma once
// Whole reads and writes on a file descriptor. A signal can cut a system call short (EINTR) or
// a write can take only part of the bytes; these go on until all is done or a real error.
#include <sys/types.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace kavro {

// Calls `call` again for as long as it fails with EINTR; returns its last result.
template <class Call>
auto retry_on_eintr(Call&& call) {
  for (;;) {
    auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
  }
}

// Writes every byte; 0 or the errno value of the failure.
int write_all(int fd, std::string_view bytes);
// The same at offset `at`, leaving the file offset alone.
int pwrite_all(int fd, std::string_view bytes, off_t at);
// Appends everything up to the end of the file to `out`; 0 or the errno value.
int read_all(int fd, std::string& out);

}  // namespace kavro
