#include "host/core/web_image.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

struct FakeFetcher : WebImageFetcher {
  Result<WebImage> answer = WebImage{"image/png", std::string("\x89PNG\r\n", 6)};
  std::vector<std::string> asked;
  Result<WebImage> fetch(const std::string& url, std::size_t cap) override {
    asked.push_back(url + " " + std::to_string(cap));
    return answer;
  }
};

TEST(WebImage, FetchesOnlyWebAddressesAndAnswersInBase64) {
  FakeFetcher fetcher;
  auto ok = fetch_web_image_command({{"url", "https://cdn.example.org/a.png?w=2"}}, fetcher);
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(ok.value, (nlohmann::json{{"mime", "image/png"}, {"data", "iVBORw0K"}}));
  EXPECT_EQ(fetcher.asked, std::vector<std::string>{"https://cdn.example.org/a.png?w=2 10485760"});

  for (const char* refused : {"file:///etc/passwd", "kavro://localhost/app/", "https://user:pw@x.example/a.png",
                              "https:///a.png", "ftp://x.example/a.png", "https://x.example/a b.png", "javascript:1"}) {
    auto r = fetch_web_image_command({{"url", refused}}, fetcher);
    EXPECT_FALSE(r.ok) << refused;
    EXPECT_EQ(r.error, "Only images from http and https addresses can be loaded.") << refused;
  }
  EXPECT_EQ(fetcher.asked.size(), 1u);
  EXPECT_EQ(fetch_web_image_command(nlohmann::json::object(), fetcher).error,
            "command fetch_web_image missing required key url");

  fetcher.answer = Error{std::string(kWebImageTooLarge)};
  EXPECT_EQ(fetch_web_image_command({{"url", "http://x.example/big.png"}}, fetcher).error, kWebImageTooLarge);
}

TEST(WebImage, TakesOnlyImagesThatAnsweredWell) {
  EXPECT_TRUE(check_web_image_answer(200, "image/png").ok());
  EXPECT_TRUE(check_web_image_answer(203, "IMAGE/svg+xml; charset=utf-8").ok());
  EXPECT_EQ(check_web_image_answer(404, "image/png").error(), "The image answered 404.");
  EXPECT_EQ(check_web_image_answer(200, "text/html").error(), "That address is not an image.");
  EXPECT_EQ(check_web_image_answer(200, "").error(), "That address is not an image.");
}

TEST(WebImage, EncodesBase64WithPadding) {
  const struct {
    std::string in, out;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\x00\xfe", 3), "/wD+"}};
  for (const auto& c : cases) EXPECT_EQ(to_base64(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kavro
