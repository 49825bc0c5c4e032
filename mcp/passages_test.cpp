#include "mcp/passages.h"

#include <gtest/gtest.h>

namespace kavro::mcp {
namespace {

TEST(DisplayTitle, FollowsTheNoteTitleRule) {
  struct Case {
    const char* text;
    const char* title;
  } cases[] = {
      {"## **Plan** for Q3\nbody", "Plan for Q3"},
      {"---\ntitle: \"Trip notes\"\ntags: x\n---\n# Other", "Trip notes"},
      {"---\r\nTITLE: 'Quoted'\r\n---\r\nbody", "Quoted"},
      {"---\ntitle:\n---\n\n> - quoted bullet", "quoted bullet"},
      {"\n\n   \n1. `first` step", "first step"},
      {"", "Untitled"},
      {"# ***", "Untitled"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh",
       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv…"},
      {"كتاب عن القاهرة", "كتاب عن القاهرة"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_title(c.text), c.title) << c.text;
}

TEST(DisplayTitle, CutsByCharactersNotBytes) {
  std::string arabic;
  for (int i = 0; i < 60; ++i) arabic += "ب";
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += "ب";
  EXPECT_EQ(display_title(arabic), expected + "…");
}

std::string describe(const std::vector<Passage>& ps) {
  std::string out;
  for (const Passage& p : ps) out += std::to_string(p.line) + "|" + p.heading + "|" + p.body + "\n";
  return out;
}

TEST(SplitPassages, SplitsAtHeadingsAndKeepsShortParagraphsOfASectionTogether) {
  const char* text =
      "Intro line one\nline two\n"
      "\n"
      "Second paragraph\n"
      "# Travel\n"
      "Flights\n"
      "\n"
      "## Empty\n"
      "## Hotels ##\n"
      "\n"
      "Lisbon\n";
  EXPECT_EQ(describe(split_passages(text)),
            "1||Intro line one\nline two\n\nSecond paragraph\n"
            "6|Travel|Flights\n"
            "8|Empty|\n"
            "11|Hotels|Lisbon\n");
}

TEST(SplitPassages, HashLinesInsideFencedCodeAreNotHeadings) {
  const char* text = "# Setup\n```sh\n# install\nmake\n```\n";
  EXPECT_EQ(describe(split_passages(text)), "2|Setup|```sh\n# install\nmake\n```\n");
}

TEST(SplitPassages, FrontmatterIsAPassageOfItsOwn) {
  EXPECT_EQ(describe(split_passages("---\ntags: travel\n---\nBody\r\n")), "2||tags: travel\n4||Body\n");
}

TEST(SplitPassages, BodyLinesKeepTheirLineNumbersAndHeadingsTheirs) {
  const char* text =
      "---\ntitle: T\n\ntags: x\n---\n"
      "# Plan\n"
      "First\n"
      "\n\n\n"
      "Second\n"
      "```\ncode\n\nmore\n```\n";
  std::vector<std::string_view> lines = {""};  // 1-based
  for (std::string_view rest = text; !rest.empty();) {
    std::size_t cut = rest.find('\n');
    lines.push_back(rest.substr(0, cut));
    rest.remove_prefix(cut + 1);
  }
  std::vector<Passage> ps = split_passages(text);
  ASSERT_EQ(ps.size(), 2u) << describe(ps);
  EXPECT_EQ(ps[0].heading_line, 0);
  EXPECT_EQ(ps[1].heading_line, 6);
  for (const Passage& p : ps) {
    int line = p.line;
    std::string_view body = p.body;
    for (std::size_t cut;; body.remove_prefix(cut + 1), ++line) {
      cut = body.find('\n');
      std::string_view own = body.substr(0, cut);
      if (!own.empty()) {
        EXPECT_EQ(own, lines[static_cast<std::size_t>(line)]) << "line " << line;
      }
      if (cut == std::string_view::npos) break;
    }
  }
}

TEST(SplitPassages, LongSectionsBecomeSeveralPassages) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "Paragraph " + std::to_string(i) + " " + std::string(100, 'x') + "\n\n";
  std::vector<Passage> ps = split_passages(text);
  ASSERT_GT(ps.size(), 2u);
  std::string joined;
  for (const Passage& p : ps) {
    EXPECT_LE(p.body.size(), 2100u);
    joined += p.body + "\n\n";
  }
  EXPECT_EQ(joined, text);  // nothing lost or doubled at the cuts
  int first = std::stoi(ps[1].body.substr(10));
  EXPECT_EQ(ps[1].line, 2 * first + 1);
}

}  // namespace
}  // namespace kavro::mcp
