#include "host/core/dropped_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>

#include "notes_folder/file_error.h"
#include "notes_folder/file_io.h"
#include "notes_folder/unique_fd.h"

namespace kavro {
namespace {

bool starts(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string image_mime_of(std::string_view b) {
  if (starts(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts(b, "\xff\xd8\xff")) return "image/jpeg";
  if (starts(b, "GIF87a") || starts(b, "GIF89a")) return "image/gif";
  if (starts(b, "RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") return "image/webp";
  if (starts(b, "BM") && b.size() >= 26 && b.substr(6, 4) == std::string_view("\0\0\0\0", 4)) return "image/bmp";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp" && (b.substr(8, 4) == "avif" || b.substr(8, 4) == "avis"))
    return "image/avif";
  // SVG: markup whose first element is <svg> (after an XML declaration, comments or a doctype).
  const auto head = b.substr(0, 4096);
  const auto svg = head.find("<svg");
  if (svg != std::string_view::npos && head.find_first_not_of(" \t\r\n") == head.find('<')) {
    const auto first = head.find('<');
    if (first == svg || head.substr(first, 5) == "<?xml" || head.substr(first, 4) == "<!--" ||
        head.substr(first, 9) == "<!DOCTYPE")
      return "image/svg+xml";
  }
  return {};
}

void DroppedFiles::remember(const std::vector<std::string>& paths, Clock::time_point now) {
  for (auto it = dropped_.begin(); it != dropped_.end();)
    it = now - it->second > kKeptFor ? dropped_.erase(it) : std::next(it);
  for (const auto& path : paths) dropped_[path] = now;
  last_ = paths;
  last_at_ = now;
}

std::vector<std::string> DroppedFiles::take_last_drop(Clock::time_point now) {
  std::vector<std::string> paths = now - last_at_ <= kLastDropFor ? std::move(last_) : std::vector<std::string>{};
  last_.clear();
  return paths;
}

Result<DroppedImage> DroppedFiles::image(const std::string& path, Clock::time_point now) const {
  auto found = dropped_.find(path);
  if (found == dropped_.end() || now - found->second > kKeptFor) return Error{"Not a dropped file"};
  // Served on the window's thread: a FIFO or a device among the dropped paths (or put at one
  // since) must not hang it, so only a plain file is read, and only up to the cap.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Error{file_error_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error{file_error_text(errno)};
  if (!S_ISREG(st.st_mode)) return Error{"Not an image"};
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes) return Error{"Too large"};
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = retry_on_eintr([&] { return ::read(fd.get(), chunk, sizeof chunk); });
    if (n < 0) return Error{file_error_text(errno)};
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxBytes) return Error{"Too large"};  // it grew while being read
  }
  std::string mime = image_mime_of(bytes);
  if (mime.empty()) return Error{"Not an image"};
  return DroppedImage{std::move(mime), std::move(bytes)};
}

}  // namespace kavro
