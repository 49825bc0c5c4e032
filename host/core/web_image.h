#pragma once
// The one road by which a web image reaches the desktop page: the page asks for an address the
// reader chose to load; the host fetches it (the page's policy lets no image in from the web),
// refuses what is not an image or is too large, and hands the bytes back to be shown from a
// blob: address. Not part of the command table: the fetching is the shell's (its HTTP stack).
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/core/commands.h"
#include "notes_folder/result.h"

namespace kavro {

inline constexpr std::string_view kFetchWebImageCommand = "fetch_web_image";
inline constexpr std::size_t kWebImageCap = std::size_t{10} * 1024 * 1024;

struct WebImage {
  std::string mime;
  std::string bytes;
};

// Fetches one address for the command; the shell's HTTP stack behind it.
class WebImageFetcher {
 public:
  virtual ~WebImageFetcher() = default;
  // Sends no cookies or referrer. Stops reading past `cap` bytes and then fails with
  // kWebImageTooLarge. Other failures: the transport's own text.
  virtual Result<WebImage> fetch(const std::string& url, std::size_t cap) = 0;
};

inline constexpr std::string_view kWebImageTooLarge = "The image is larger than 10 MB.";

// An address that may be fetched: http or https, a host, no user name or password in it.
bool is_fetchable_image_url(std::string_view url);

// Checks what a fetch answered: a 2xx status and an image type.
Result<void> check_web_image_answer(unsigned status, std::string_view content_type);

// Runs fetch_web_image {url}: resolves with {"mime", "data" (base64)}. Never throws.
CommandOutcome fetch_web_image_command(const nlohmann::json& args, WebImageFetcher& fetcher);

std::string to_base64(std::string_view bytes);

}  // namespace kavro
