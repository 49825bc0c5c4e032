#pragma once
// The web UI files carried inside the executable: gzip members in one blob, found by URL path.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kavro {

struct AssetEntry {
  const char* path;  // URL path, e.g. "/app/index.html"
  const char* mime;
  std::size_t offset;
  std::size_t packed_size;
  std::size_t size;
};

struct AssetTable {
  const AssetEntry* entries;
  std::size_t count;
  const unsigned char* blob;
};

struct Asset {
  std::string_view mime;
  std::string body;  // decompressed
};

// Defined by the generated index that the build makes from ui/dist.
const AssetTable& embedded_ui_assets();

// Looks up a URL path ("/app/" serves "/app/index.html"); nothing when unknown.
std::optional<Asset> find_asset(const AssetTable& table, std::string_view url_path);

// Inflates one gzip member; throws std::runtime_error on damaged data.
std::string gunzip(std::string_view packed, std::size_t size_hint = 0);

}  // namespace kavro
