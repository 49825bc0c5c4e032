#include "notes_folder/unicode_text.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

// Each maximal ill-formed subpart becomes one U+FFFD, as browsers and ICU do.
TEST(Utf8, ReplacesEachIllFormedSubpartOnce) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xff", "\uFFFD"},
      {"a\xf0\x9f\x93", "a\uFFFD"},                      // a truncated four-byte sequence
      {"\xf0\x9f\x93z", "\uFFFDz"},                      // the byte that breaks it is kept
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong
      {"\xe0\x80\x80", "\uFFFD\uFFFD\uFFFD"},            // overlong three-byte
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xe2\x82", "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
  // The eight-byte ASCII skip must not hide a bad byte at any offset.
  for (std::size_t at = 0; at < 17; ++at) {
    std::string s(17, 'x');
    s[at] = '\x80';
    EXPECT_FALSE(is_valid_utf8(s)) << at;
  }
}

TEST(Utf8, FullLowerCasingTrimAndCounts) {
  EXPECT_EQ(to_lower_full("README.MD"), "readme.md");
  EXPECT_EQ(to_lower_full("\u0130stanbul"), "i\u0307stanbul");                       // grows by a byte
  EXPECT_EQ(to_lower_full("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma
  EXPECT_EQ(to_lower_full("\u1E9E \u01C5"), "\u00DF \u01C6");

  EXPECT_EQ(trim_white_space("\u00A0\u2003 a b \t\u3000\n"), "a b");
  EXPECT_EQ(trim_white_space("\u200B a"), "\u200B a");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space(" \u2028 "), "");

  EXPECT_EQ(count_chars("ب"), 1u);
  EXPECT_EQ(count_chars("\xf0\x9f\x93\x9d!"), 2u);
}

}  // namespace
}  // namespace kavro
