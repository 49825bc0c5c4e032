#include "mcp/fts_query.h"

#include <gtest/gtest.h>

namespace kavro::mcp {
namespace {

TEST(FtsQuery, EveryTermIsQuotedAndOnlyATrailingWordIsAPrefix) {
  struct Case {
    const char* query;
    const char* all_words;
    const char* any_word;
  };
  const Case cases[] = {
      {"garlic lentils", R"("garlic" "lentils"*)", R"("garlic" OR "lentils"*)"},
      {"  spaced\t out\n", R"("spaced" "out"*)", R"("spaced" OR "out"*)"},
      {"\"quick brown\" fox", R"("quick brown" "fox"*)", R"("quick brown" OR "fox"*)"},
      // A phrase is never a prefix, nor is a word that ends in punctuation.
      {"fox \"quick brown\"", R"("fox" "quick brown")", R"("fox" OR "quick brown")"},
      {"C++", R"("C++")", R"("C")"},
      {"title:stream", R"("title:stream"*)", R"("title" OR "stream"*)"},
      {"plan:", R"("plan:")", R"("plan")"},
      // An unclosed quote is a character of the word; a quote inside a word is doubled.
      {"\"unbalanced", R"("""unbalanced"*)", R"("unbalanced"*)"},
      {"say\"hi", R"("say""hi"*)", R"("say" OR "hi"*)"},
      {"NEAR(secret exit)", R"q("NEAR(secret" "exit)")q", R"("NEAR" OR "secret" OR "exit")"},
      {"中文", R"("中文"*)", R"("中文"*)"},
      // Terms with no letter or digit are left out; a query of only those is empty.
      {"— -- ***", "", ""},
      {"milk —", R"("milk"*)", R"("milk"*)"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fts_expression(c.query, false), c.all_words) << c.query;
    EXPECT_EQ(fts_expression(c.query, true), c.any_word) << c.query;
  }
}

TEST(FtsQuery, TermsAndTheirPrefixRule) {
  using T = std::vector<QueryTerm>;
  EXPECT_EQ(query_terms("a \"b c\" d"), (T{{"a", false}, {"b c", true}, {"d", false}}));
  EXPECT_EQ(query_terms("\"\" x"), (T{{"x", false}}));
  EXPECT_EQ(query_terms("\"open only"), (T{{"\"open", false}, {"only", false}}));
  EXPECT_TRUE(last_is_prefix("budget q"));
  EXPECT_FALSE(last_is_prefix("budget \"q3 plan\""));
  EXPECT_FALSE(last_is_prefix("C++"));
  EXPECT_FALSE(last_is_prefix("—"));
}

}  // namespace
}  // namespace kavro::mcp
