#include "notes_folder/file_io.h"

#include <unistd.h>

namespace kavro {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retry_on_eintr([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int pwrite_all(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = retry_on_eintr([&] { return ::pwrite(fd, bytes.data(), bytes.size(), at); });
    if (n < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return 0;
}

int read_all(int fd, std::string& out) {
  // Reading into the string's own spare room saves a copy, and one byte past a known size lets
  // the read see the end without growing the buffer.
  std::size_t used = out.size();
  if (out.capacity() > used) out.resize(out.capacity());
  for (;;) {
    if (used == out.size()) out.resize(used < 65536 ? used + 65536 : used * 2);
    const ssize_t n = retry_on_eintr([&] { return ::read(fd, out.data() + used, out.size() - used); });
    if (n < 0) {
      out.resize(used);
      return errno;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return 0;
}

}  // namespace kavro
