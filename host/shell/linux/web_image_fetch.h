#pragma once
// Web images for the page, fetched with libsoup (WebKitGTK's own HTTP stack) on the calling
// worker thread: no cookies, no referrer, a time limit, and reading stops at the size cap.
#include "host/core/web_image.h"

namespace kavro {

class SoupImageFetcher final : public WebImageFetcher {
 public:
  Result<WebImage> fetch(const std::string& url, std::size_t cap) override;
};

}  // namespace kavro
