/*
 * Plays the watcher and the listing against one journal on a single thread. Each test begins a
 * watch, takes a cursor, records events and then compares what since() answers. An empty list
 * means that nothing changed, while nullopt means that the journal cannot tell, and the tests keep
 * the two apart.
 */
#include "host/core/change_journal.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kavro {
namespace {

using Paths = std::optional<std::vector<std::string>>;

// The journal answers from an unordered map, so several paths must be sorted before they are
// compared. Nullopt passes through unchanged.
Paths sorted(Paths paths) {
  if (paths) std::sort(paths->begin(), paths->end());
  return paths;
}

TEST(ChangeJournal, AnswersThePathsRecordedAfterACursorEachOnce) {
  ChangeJournal journal;
  EXPECT_EQ(journal.cursor("/notes"), std::nullopt) << "nothing watched yet";
  journal.begin("/notes");
  journal.record("during set-up.md");
  EXPECT_EQ(journal.cursor("/notes"), std::nullopt) << "the tree is not fully watched yet";
  journal.ready();
  journal.record("before.md");
  const auto first = journal.cursor("/notes");
  ASSERT_TRUE(first);
  journal.record("a.md");
  journal.record("dir/b.md");
  // Recorded again on purpose. The numbers run: set-up 1, ready() 2, before.md 3, so the first
  // cursor is 3; a.md gets 4, dir/b.md 5, and a.md moves to 6 and is listed once.
  journal.record("a.md");
  EXPECT_EQ(sorted(journal.since("/notes", *first)), (Paths{{"a.md", "dir/b.md"}}));
  const auto second = journal.cursor("/notes");
  ASSERT_TRUE(second);
  EXPECT_EQ(journal.since("/notes", *second), Paths{std::vector<std::string>{}});
  journal.record("dir/b.md");
  EXPECT_EQ(journal.since("/notes", *second), (Paths{{"dir/b.md"}}));
  // An older cursor still sees everything after it.
  EXPECT_EQ(sorted(journal.since("/notes", *first)), (Paths{{"a.md", "dir/b.md"}}));
}

TEST(ChangeJournal, CannotTellAfterAnythingThatLosesTrack) {
  const struct {
    const char* what;
    void (*after_cursor)(ChangeJournal&);
    const char* root;
    bool answers;
  } cases[] = {
      {"nothing happened", [](ChangeJournal&) {}, "/notes", true},
      {"a note changed", [](ChangeJournal& j) { j.record("a.md"); }, "/notes", true},
      {"another folder", [](ChangeJournal&) {}, "/other", false},
      {"notifications lost", [](ChangeJournal& j) { j.lose(); }, "/notes", false},
      {"the folder itself changed", [](ChangeJournal& j) { j.record(""); }, "/notes", false},
      {"part of the tree unwatched", [](ChangeJournal& j) { j.incomplete(); }, "/notes", false},
      {"watching ended", [](ChangeJournal& j) { j.end(); }, "/notes", false},
      {"watched afresh",
       [](ChangeJournal& j) {
         // The sequence number survives begin(): the old cursor is 1 and the second ready() raises
         // the limit to 2, so the same folder watched again still refuses it.
         j.end();
         j.begin("/notes");
         j.ready();
       },
       "/notes", false},
  };
  for (const auto& c : cases) {
    // A new journal for each case, so that one case's loss of track cannot decide the next.
    ChangeJournal journal;
    journal.begin("/notes");
    journal.ready();
    const auto cursor = journal.cursor("/notes");
    ASSERT_TRUE(cursor);
    c.after_cursor(journal);
    EXPECT_EQ(journal.since(c.root, *cursor).has_value(), c.answers) << c.what;
  }
  // Cursors of another run, or that are not cursors at all.
  ChangeJournal journal, other;
  // Both journals go through the same steps and reach the same number, so only the run's id can
  // tell their cursors apart.
  for (auto* j : {&journal, &other}) {
    j->begin("/notes");
    j->ready();
  }
  for (const std::string& bad :
       {*other.cursor("/notes"), std::string("12"), std::string(""), *journal.cursor("/notes") + "x"})
    EXPECT_EQ(journal.since("/notes", bad), std::nullopt) << bad;
}

TEST(ChangeJournal, StartsOverPastItsLimitOfPaths) {
  ChangeJournal journal;
  journal.begin("/notes");
  journal.ready();
  const auto cursor = journal.cursor("/notes");
  // The loop includes kMaxPaths itself, so it records 100,001 distinct paths, and the last one
  // finds the map full and clears it.
  for (std::size_t i = 0; i <= ChangeJournal::kMaxPaths; ++i) journal.record("n" + std::to_string(i) + ".md");
  EXPECT_EQ(journal.since("/notes", *cursor), std::nullopt);
  const auto fresh = journal.cursor("/notes");
  ASSERT_TRUE(fresh);
  journal.record("last.md");
  EXPECT_EQ(journal.since("/notes", *fresh), (Paths{{"last.md"}}));
}

}  // namespace
}  // namespace kavro
