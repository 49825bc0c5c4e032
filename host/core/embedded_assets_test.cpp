#include "host/core/embedded_assets.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace kavro {
namespace {

std::string gzip(const std::string& s) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, s.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  zs.avail_in = s.size();
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = out.size();
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(EmbeddedAssets, FindsByPathAndServesIndexForFolders) {
  const std::string page = "<!doctype html><title>x</title>";
  const std::string script(100000, 'a');  // larger than any guess from the packed size
  const std::string blob = gzip(page) + gzip(script);
  const AssetEntry entries[] = {
      {"/app/index.html", "text/html", 0, gzip(page).size(), page.size()},
      {"/app/a.js", "text/javascript", gzip(page).size(), gzip(script).size(), 0},
  };
  const AssetTable table{entries, 2, reinterpret_cast<const unsigned char*>(blob.data())};

  auto index = find_asset(table, "/app/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->body, page);
  EXPECT_EQ(index->mime, "text/html");
  auto js = find_asset(table, "/app/a.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->body, script);
  EXPECT_FALSE(find_asset(table, "/app/missing.js"));
  EXPECT_FALSE(find_asset(table, "/app"));
}

TEST(EmbeddedAssets, DamagedDataThrows) {
  std::string packed = gzip("hello world, hello world");
  EXPECT_THROW(gunzip(packed.substr(0, packed.size() / 2)), std::runtime_error);
  EXPECT_THROW(gunzip("not gzip at all"), std::runtime_error);
}

}  // namespace
}  // namespace kavro
