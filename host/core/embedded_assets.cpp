#include "host/core/embedded_assets.h"

#include <zlib.h>

#include <stdexcept>

namespace kavro {

std::string gunzip(std::string_view packed, std::size_t size_hint) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  std::string out;
  out.resize(size_hint ? size_hint : packed.size() * 4 + 64);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  zs.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (zs.total_out >= out.size()) out.resize(out.size() * 2);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      throw std::runtime_error("damaged embedded file");
    }
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      throw std::runtime_error("truncated embedded file");
    }
  }
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

std::optional<Asset> find_asset(const AssetTable& table, std::string_view url_path) {
  std::string key(url_path);
  if (key.empty() || key.back() == '/') key += "index.html";
  for (std::size_t i = 0; i < table.count; ++i) {
    const AssetEntry& e = table.entries[i];
    if (key == e.path) {
      std::string_view packed(reinterpret_cast<const char*>(table.blob) + e.offset, e.packed_size);
      return Asset{e.mime, gunzip(packed, e.size)};
    }
  }
  return std::nullopt;
}

}  // namespace kavro
