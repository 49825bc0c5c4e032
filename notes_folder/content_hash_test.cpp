#include "notes_folder/content_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notes_folder/test_env.h"

namespace kavro {
namespace {

// Fed in pieces, split anywhere, the hash is the one of the whole; a file's is its bytes'.
TEST(ContentHash, PiecesAndFilesGiveTheHashOfTheWholeBytes) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " \xC3\xA9\n";
  const std::uint64_t whole = content_hash(text);
  for (std::size_t cut : {0, 1, 7, 8, 9, 4095, 4096, 12345}) {
    for (std::size_t step : {1, 3, 8, 1000}) {
      ContentHash hash;
      hash.add(std::string_view(text).substr(0, cut));
      for (std::size_t at = cut; at < text.size(); at += step) hash.add(std::string_view(text).substr(at, step));
      EXPECT_EQ(hash.value(), whole) << "cut " << cut << " step " << step;
    }
  }
  test_env::TempDir dir;
  test_env::write_file(dir.path() / "n.md", text);
  EXPECT_EQ(file_content_hash(dir.path() / "n.md"), whole);
  EXPECT_EQ(file_content_hash(dir.path() / "missing.md"), std::nullopt);
}

// One byte more, one changed, a word swapped: a rewrite in the same clock tick must show.
TEST(ContentHash, TellsApartNearTexts) {
  const std::vector<std::string> texts = {
      "",         std::string(1, '\0'), std::string(2, '\0'), "abcdefgh",        "abcdefgi",
      "bbcdefgh", "abcdefghabcdefgh",   "abcdefgiabcdefgh",   "abcdefghabcdefgi"};
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_NE(content_hash(texts[i]), content_hash(texts[j])) << i << " " << j;
}

TEST(ContentHash, TextRoundTripsAndRejectsOtherText) {
  for (std::uint64_t h : {0ULL, 1ULL, 0xfedcba9876543210ULL, ~0ULL}) EXPECT_EQ(parse_hash_text(hash_text(h)), h);
  EXPECT_EQ(hash_text(0xabcULL), "0000000000000abc");
  for (const char* bad : {"", "abc", "0000000000000ABC", "000000000000000g", "00000000000000000"})
    EXPECT_EQ(parse_hash_text(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace kavro
