#include "mcp/index_schema.h"

#include <gtest/gtest.h>

#include "mcp/fts_tokenizer.h"

namespace kavro::mcp {
namespace {

TEST(IndexSchema, OnlyOurTablesFormatAndFolderPass) {
  const std::vector<std::string>& ours = index_schema();
  std::vector<std::string> missing(ours.begin(), ours.end() - 1);
  std::vector<std::string> changed = ours;
  changed[2] += " WITHOUT ROWID";
  std::vector<std::string> reordered = ours;
  std::swap(reordered[0], reordered[1]);
  struct Case {
    const char* name;
    std::vector<std::string> found;
    std::string format, folder;
    bool ours;
  };
  const Case cases[] = {
      {"ours", ours, std::string(kIndexFormat), "/notes", true},
      {"no tables", {}, std::string(kIndexFormat), "/notes", false},
      {"a table missing", missing, std::string(kIndexFormat), "/notes", false},
      {"a table changed", changed, std::string(kIndexFormat), "/notes", false},
      {"out of order", reordered, std::string(kIndexFormat), "/notes", false},
      {"an older format", ours, "kavro-notes-index 7", "/notes", false},
      {"no format", ours, "", "/notes", false},
      {"another folder", ours, std::string(kIndexFormat), "/notes/sub", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_our_index(c.found, c.format, c.folder, "/notes"), c.ours) << c.name;
}

Database connected() {
  Database db(":memory:");
  EXPECT_EQ(register_mark_tokenizer(db.get()), SQLITE_OK);
  return db;
}

TEST(IndexSchema, MadeOnceInAnEmptyFileAndCheckedAfter) {
  Database db = connected();
  EXPECT_TRUE(prepare_schema(db, "/notes"));
  EXPECT_FALSE(prepare_schema(db, "/notes"));
  EXPECT_THROW(prepare_schema(db, "/other"), ForeignIndex);
  db.exec("UPDATE meta SET value = 'kavro-notes-index 7' WHERE key = 'format'");
  EXPECT_THROW(prepare_schema(db, "/notes"), ForeignIndex);

  Database theirs = connected();
  theirs.exec("CREATE TABLE notes(x)");
  EXPECT_THROW(prepare_schema(theirs, "/notes"), ForeignIndex);
}

}  // namespace
}  // namespace kavro::mcp
