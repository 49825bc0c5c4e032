#pragma once
// Files the user dropped on the window. WebKitGTK hands the page only their file:// addresses,
// which a page on the app's scheme cannot read; the host serves back what was dropped, and
// only that, for a minute, and only when it is an image.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "notes_folder/result.h"

namespace kavro {

// The app address that serves a dropped file: this path with the query "path=" + its local path.
inline constexpr std::string_view kDroppedFilePath = "/_host/dropped-file";
// The app address that lists the paths of the last drop, as a JSON array, once.
inline constexpr std::string_view kLastDropPath = "/_host/last-drop";

struct DroppedImage {
  std::string mime;
  std::string bytes;
};

// The image media type its first bytes show (PNG, JPEG, GIF, WebP, BMP, AVIF, SVG); empty otherwise.
std::string image_mime_of(std::string_view bytes);

class DroppedFiles {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kKeptFor = std::chrono::minutes(1);
  static constexpr std::size_t kMaxBytes = std::size_t{32} * 1024 * 1024;

  // Local paths of one drop, as the window received them.
  void remember(const std::vector<std::string>& paths, Clock::time_point now = Clock::now());

  // The paths of the last drop when it came within kLastDropFor, handed out once: the page
  // learns what was just dropped (WebKit shows it no file's address).
  static constexpr auto kLastDropFor = std::chrono::seconds(10);
  std::vector<std::string> take_last_drop(Clock::time_point now = Clock::now());

  // The dropped file at `path` when it was dropped within kKeptFor and is an image of at most
  // kMaxBytes. Errors: "Not a dropped file", "Not an image", "Too large", or the file error text.
  Result<DroppedImage> image(const std::string& path, Clock::time_point now = Clock::now()) const;

 private:
  std::map<std::string, Clock::time_point> dropped_;
  std::vector<std::string> last_;
  Clock::time_point last_at_{};
};

}  // namespace kavro
