/*
 * Feeds tables of paths and names to the path rules and prints the input of a failing row. Many
 * cases sit at the edges of the rules, such as the last refused control character beside the first
 * accepted character after it. is_within is covered here too, with plain strings instead of real
 * folders.
 */
#include "notes_folder/path_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "notes_folder/note_links.h"

namespace kavro {
namespace {

TEST(IsSafeRel, AcceptsOnlyPathsThatStayInside) {
  // path is a std::string so that the NUL case keeps its six bytes; a C string would end after
  // "a". U+009F is C2 9F in UTF-8 and refused, U+00A0 is C2 A0 and accepted.
  const struct {
    std::string path;
    bool safe;
  } cases[] = {
      {"a.md", true},
      {"projects/2025/plan.md", true},
      {"a\\b.md", true},
      {".hidden.md", true},
      {"a/.../b.md", true},
      {"no extension", true},
      {"ملاحظة.md", true},
      {"", false},
      {"../x.md", false},
      {"/etc/x.md", false},
      {"\\x.md", false},
      {"a//b.md", false},
      {"a/./b.md", false},
      {"a/../b.md", false},
      {"a\\..\\b.md", false},
      {"notes/", false},
      {"notes\\", false},
      {".", false},
      {std::string("a\0b.md", 6), false},
      {"a\tb.md", false},
      {"a\x1f.md", false},
      {"a\x7f.md", false},
      {"a\u0085.md", false},
      {"a\u009f.md", false},
      {"a\u00a0.md", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_rel(c.path), c.safe) << '"' << c.path << '"';
}

// The walk and the watcher take a name only when its path could name the file again.
TEST(ListedNames, HiddenBackslashAndNonUtf8NamesAreLeftOutNodeModulesOnlyAsAFolder) {
  // node_modules is the one row where the two answers differ: listed, but not entered.
  const struct {
    std::string name;
    bool listed, walked_folder;
  } cases[] = {
      {"plan.md", true, true},
      {"ملاحظة", true, true},
      {"node_modules", true, false},
      {"node_modules.md", true, true},
      {".git", false, false},
      {".hidden.md", false, false},
      {"", false, false},
      {"back\\slash.md", false, false},
      {"caf\xe9.md", false, false},
      {"odd\xff", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_listed_name(c.name), c.listed) << '"' << c.name << '"';
    EXPECT_EQ(is_walked_folder_name(c.name), c.walked_folder) << '"' << c.name << '"';
  }
  for (const char* note : {"a.md", "a.markdown", "a.mdown", "plan.v2.md"})
    EXPECT_TRUE(has_note_extension(note)) << note;
  // "a.md.bak" fails because the last dot counts, "md" because it has no dot.
  for (const char* other : {"README.MD", "a.txt", "md", "a.md.bak", "a.Md"})
    EXPECT_FALSE(has_note_extension(other)) << other;
}

TEST(NoteLinks, IsWithinComparesWholeComponents) {
  EXPECT_TRUE(is_within("/n", "/n"));
  EXPECT_TRUE(is_within("/n", "/n/a.md"));
  // "/n" is a prefix of "/notes" as text but not as a folder.
  EXPECT_FALSE(is_within("/n", "/notes/a.md"));
  EXPECT_FALSE(is_within("/n/a", "/n"));
  // The root already ends in a slash, so no second one can be expected before "etc".
  EXPECT_TRUE(is_within("/", "/etc"));
}

}  // namespace
}  // namespace kavro
