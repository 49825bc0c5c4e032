#include "mcp/hit_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

namespace kavro::mcp {
namespace {

// ASCII words, lower-cased, with their byte ranges: what the index's tokenizer gives for them.
std::vector<Token> tokens(std::string_view text) {
  std::vector<Token> out;
  for (std::size_t k = 0; k < text.size();) {
    if (!std::isalnum(static_cast<unsigned char>(text[k]))) {
      ++k;
      continue;
    }
    std::size_t end = k;
    Token t;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])))
      t.text += static_cast<char>(std::tolower(static_cast<unsigned char>(text[end++])));
    t.start = static_cast<int>(k);
    t.end = static_cast<int>(end);
    out.push_back(t);
    k = end;
  }
  return out;
}

TEST(BestFirst, GivesEveryPassageInRankThenRowidOrder) {
  std::mt19937 random(7);
  for (std::size_t size : {0u, 1u, 39u, 40u, 41u, 500u, 3000u}) {
    for (std::size_t hits : {1u, 3u, 25u}) {
      std::vector<RankedPassage> ranked;
      // Few distinct ranks, so ties are common.
      for (std::size_t k = 0; k < size; ++k)
        ranked.push_back({-static_cast<double>(random() % 50), static_cast<std::int64_t>(random() % 100000)});
      std::vector<RankedPassage> expected = ranked;
      std::sort(expected.begin(), expected.end(), [](const RankedPassage& a, const RankedPassage& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.rowid < b.rowid;
      });
      BestFirst order(ranked, hits);
      std::vector<RankedPassage> got;
      while (!order.done()) {
        EXPECT_EQ(order.taken(), got.size());
        got.push_back(order.next());
      }
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].rowid, expected[k].rowid) << size << " passages, " << hits << " hits, at " << k;
        EXPECT_EQ(got[k].rank, expected[k].rank);
      }
    }
  }
}

TEST(QueryWords, ExactWordsAndALastPrefix) {
  QueryWords prefixed(tokens("garlic len"), true), exact(tokens("garlic len"), false);
  struct Case {
    const char* token;
    int prefixed, exact;
  };
  const Case cases[] = {{"garlic", 0, 0},     {"len", 1, 1},  {"lentils", 1, -1},
                        {"garlicky", -1, -1}, {"le", -1, -1}, {"", -1, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(prefixed.index_of(c.token), c.prefixed) << c.token;
    EXPECT_EQ(exact.index_of(c.token), c.exact) << c.token;
  }
}

TEST(MatchPassage, CountsWordsAndFindsTheLineWithTheMost) {
  struct Case {
    const char* query;
    const char* heading;
    const char* body;
    int words, body_words, line_offset, first_match;
  };
  const Case cases[] = {
      // The line with the most distinct words wins, the first of equals; a repeated word counts once.
      {"basil tomatoes", "", "Tomatoes need sun.\nWater the basil.\nBasil and tomatoes.\n", 2, 2, 2, 36},
      {"basil", "", "Basil basil basil.\nbasil\n", 1, 1, 0, 0},
      {"basil", "", "one\n\n\nthen basil\n", 1, 1, 3, 11},
      // A heading word counts for the passage but points at no line of the body.
      {"compost weekly", "Compost heap", "Turn it weekly.\n", 2, 1, 0, 8},
      {"compost", "Compost heap", "Turn it weekly.\n", 1, 0, 0, -1},
      {"nothing", "Heading", "Some text.\n", 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    QueryWords query(tokens(c.query), false);
    PassageMatch m = match_passage(query, tokens(c.heading), tokens(c.body), c.body);
    EXPECT_EQ(m.words, c.words) << c.query << " in " << c.body;
    EXPECT_EQ(m.body_words, c.body_words) << c.query << " in " << c.body;
    EXPECT_EQ(m.line_offset, c.line_offset) << c.query << " in " << c.body;
    EXPECT_EQ(m.first_match, c.first_match) << c.query << " in " << c.body;
  }
}

TEST(MatchPassage, WhichPassageAndLineAHitShows) {
  PassageMatch two{2, 1, 0, 5}, two_in_body{2, 2, 3, 9}, heading_only{1, 0, 0, -1};
  EXPECT_TRUE(shows_better(two_in_body, false, two, true));
  EXPECT_TRUE(shows_better(two, false, heading_only, true));
  EXPECT_TRUE(shows_better(two, true, two, false));
  EXPECT_FALSE(shows_better(two, false, two, false));
  EXPECT_EQ(hit_line(10, 8, two_in_body), 13);
  EXPECT_EQ(hit_line(10, 8, heading_only), 8);
  EXPECT_EQ(hit_line(10, 0, heading_only), 10);
}

}  // namespace
}  // namespace kavro::mcp
