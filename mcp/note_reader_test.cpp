#include "mcp/note_reader.h"

#include <gtest/gtest.h>

#include "mcp/test_support.h"

namespace kavro::mcp {
namespace {

using testing::TempDir;
using testing::write_file;

// Below and above the count that reads on a thread of its own, every note comes once, in order,
// and what cannot be read or is not UTF-8 says so.
TEST(NoteReader, GivesEveryNoteInOrderWithOrWithoutItsThread) {
  for (std::size_t count : {std::size_t{0}, std::size_t{5}, NoteReader::kThreadFrom, NoteReader::kAhead * 3}) {
    TempDir dir;
    std::vector<NoteStat> notes;
    for (std::size_t k = 0; k < count; ++k) {
      NoteStat stat;
      stat.path = "n" + std::to_string(k) + ".md";
      if (k % 7 == 3)
        write_file(dir.path() / stat.path, "# Bad \xff\xfe\n");
      else if (k % 7 != 5)
        write_file(dir.path() / stat.path, "# Note " + std::to_string(k) + "\n\nbody\n");
      notes.push_back(stat);
    }
    std::size_t seen = 0;
    {
      NoteReader reader(dir.path().string(), notes);
      while (PreparedNote* note = reader.next()) {
        ASSERT_LT(seen, count);
        EXPECT_EQ(note->stat, &notes[seen]);
        EXPECT_EQ(note->readable, seen % 7 != 5) << seen;
        EXPECT_EQ(note->indexed, seen % 7 != 5 && seen % 7 != 3) << seen;
        if (note->indexed) {
          EXPECT_EQ(note->title, "Note " + std::to_string(seen));
          EXPECT_FALSE(note->passages.empty());
        } else {
          EXPECT_TRUE(note->passages.empty());
        }
        ++seen;
      }
    }
    EXPECT_EQ(seen, count);
  }
}

TEST(NoteReader, StopsCleanlyWhenLeftHalfRead) {
  TempDir dir;
  std::vector<NoteStat> notes(NoteReader::kAhead * 4);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    notes[k].path = std::to_string(k) + ".md";
    write_file(dir.path() / notes[k].path, "text");
  }
  NoteReader reader(dir.path().string(), notes);
  ASSERT_NE(reader.next(), nullptr);
  // Destroying it now must not wait for, or hang on, the notes it read ahead.
}

}  // namespace
}  // namespace kavro::mcp
