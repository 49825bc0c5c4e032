#include "mcp/snippet.h"

#include <gtest/gtest.h>

#include "notes_folder/unicode_text.h"

namespace kavro::mcp {
namespace {

std::string words(int from, int to, const std::string& stem = "w") {
  std::string out;
  for (int i = from; i < to; ++i) out += (i > from ? " " : "") + stem + std::to_string(i);
  return out;
}

std::string marked_at(const std::string& text, const std::string& word) {
  std::string out = text;
  out.insert(out.find(word), 1, kMatchMark);
  return out;
}

TEST(Snippet, ShortPassagesAreShownWholeWithWhiteSpaceCollapsed) {
  EXPECT_EQ(make_snippet("  one\n\n two\tthree  "), "one two three");
  EXPECT_EQ(make_snippet(std::string("a ") + kMatchMark + "b" + kMatchEndMark + " c"), "a b c");
  EXPECT_EQ(make_snippet("שלום\u00a0\u2003עולם"), "שלום עולם");
  EXPECT_EQ(make_snippet(""), "");
}

TEST(Snippet, LongPassagesAreCutAroundTheMatchAtWordBoundaries) {
  std::string text = words(0, 150);  // about 850 characters
  struct Case {
    std::string marked;
    bool cut_before, cut_after;
    std::string must_hold;
  };
  const Case cases[] = {
      {text, false, true, "w0 w1"},                    // no match: from the start
      {marked_at(text, "w3 "), false, true, "w3"},     // a match near the start
      {marked_at(text, "w80 "), true, true, "w80"},    // in the middle: lead kept before it
      {marked_at(text, "w149"), true, false, "w149"},  // near the end: the last characters
  };
  for (const Case& c : cases) {
    std::string snippet = make_snippet(c.marked);
    EXPECT_LE(count_chars(snippet), kSnippetChars) << snippet;
    EXPECT_GE(count_chars(snippet), kSnippetChars - 25) << snippet;
    EXPECT_NE(snippet.find(c.must_hold), std::string::npos) << snippet;
    EXPECT_EQ(snippet.rfind("…", 0) == 0, c.cut_before) << snippet;
    EXPECT_EQ(snippet.size() >= 3 && snippet.substr(snippet.size() - 3) == "…", c.cut_after) << snippet;
    // Cut at word boundaries: every whole word shown is one of the passage's.
    std::string inner = snippet;
    if (c.cut_before) inner = inner.substr(3);
    if (c.cut_after) inner.resize(inner.size() - 3);
    EXPECT_EQ(inner.front(), 'w') << snippet;
    EXPECT_NE(text.find(inner), std::string::npos) << snippet;
  }
  // The match keeps its lead: some text before it, though no more than the lead allows.
  std::string middle = make_snippet(marked_at(text, "w80 "));
  std::size_t at = middle.find("w80");
  EXPECT_GT(at, 20u);
  EXPECT_LE(count_chars(middle.substr(0, at)), kSnippetLead + 1);
}

TEST(Snippet, NeverSplitsACharacter) {
  std::string text;
  for (int i = 0; i < 120; ++i) text += "中文很难";  // one long run, no spaces to cut at
  std::string marked = text;
  marked.insert(marked.size() / 2 - (marked.size() / 2) % 3, 1, kMatchMark);
  for (const std::string& t : {text, marked}) {
    std::string snippet = make_snippet(t);
    EXPECT_TRUE(is_valid_utf8(snippet));
    EXPECT_LE(count_chars(snippet), kSnippetChars);
  }
}

}  // namespace
}  // namespace kavro::mcp
