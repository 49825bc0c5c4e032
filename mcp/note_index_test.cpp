#include "mcp/note_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "mcp/sqlite_db.h"
#include "mcp/test_support.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;
using testing::age;
using testing::TempDir;
using testing::write_file;

struct Fixture {
  TempDir dir;
  fs::path notes = dir.path() / "notes";
  fs::path index_file = dir.path() / "data" / "search" / "index.sqlite";

  void note(const std::string& rel, const std::string& text, bool aged = true) {
    write_file(notes / rel, text);
    if (aged) age(notes / rel);
  }
  NoteIndex open() {
    auto index = NoteIndex::open(notes, index_file);
    EXPECT_TRUE(index.ok()) << index.error();
    return std::move(index).value();
  }
};

std::vector<std::string> paths_of(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const SearchHit& h : hits) out.push_back(h.path);
  return out;
}

std::vector<std::string> search_paths(NoteIndex& index, const std::string& query, int limit = 25) {
  auto hits = index.search(query, limit);
  EXPECT_TRUE(hits.ok()) << hits.error();
  return hits.ok() ? paths_of(hits.value()) : std::vector<std::string>{};
}

// The paths of every hit, in byte order: for queries whose ranking a test does not check.
std::vector<std::string> sorted_paths(NoteIndex& index, const std::string& query) {
  std::vector<std::string> out = search_paths(index, query);
  std::sort(out.begin(), out.end());
  return out;
}

// Lower-case ASCII words of a text: enough for the English fixture below.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
  }
  return out;
}

TEST(NoteIndexRanking, MatchesANaiveWordReference) {
  Fixture f;
  // One paragraph per note, so "in one passage" and "in the note" are the same.
  const std::vector<std::pair<std::string, std::string>> notes = {
      {"budget.md", "# Budget review\n\nThe travel budget for March is tight."},
      {"trips/lisbon.md", "# Lisbon\n\nFlights booked, budget approved, hotel near the river."},
      {"trips/cairo.md", "# Cairo\n\nMuseum visit and a felucca ride; no budgeting needed."},
      {"garden.md", "# Garden\n\nTomatoes and basil along the south fence."},
      {"recipes/soup.md", "# Lentil soup\n\nGarlic, lentils, cumin and a little lemon."},
      {"work/review.md", "# Quarterly review\n\nTravel costs rose; the river project slipped."},
      {"journal.md", "# Journal\n\nA quiet day by the river reading about travel."},
  };
  for (const auto& [path, text] : notes) f.note(path, text);
  NoteIndex index = f.open();

  for (std::string query : {"budget", "river", "travel budget", "lentil", "river travel", "garlic museum", "tomat"}) {
    std::vector<std::string> words = words_of(query);
    auto has = [&](const std::string& text, const std::string& w, bool prefix) {
      for (const std::string& t : words_of(text))
        if (t == w || (prefix && t.rfind(w, 0) == 0)) return true;
      return false;
    };
    std::set<std::string> all, any;
    for (const auto& [path, text] : notes) {
      bool every = true, some = false;
      for (std::size_t k = 0; k < words.size(); ++k) {
        bool found = has(text, words[k], k + 1 == words.size());
        every = every && found;
        some = some || found;
      }
      if (every) all.insert(path);
      if (some) any.insert(path);
    }
    std::vector<std::string> got = search_paths(index, query);
    ASSERT_EQ(got.size(), any.size()) << query;
    std::set<std::string> first(got.begin(), got.begin() + static_cast<long>(all.size()));
    EXPECT_EQ(first, all) << query << ": notes with every word come first";
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), any) << query;
  }
}

TEST(NoteIndexRanking, TitleWordsOutrankBodyWordsAndScoresDescend) {
  Fixture f;
  f.note("a.md", "# Notes\n\nSomething about a river crossing and the river bank.");
  f.note("b.md", "# River\n\nA walk.");
  f.note("c.md", "# Other\n\nThe river.");
  NoteIndex index = f.open();
  auto hits = index.search("river", 10);
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 3u);
  EXPECT_EQ(hits->front().path, "b.md");
  for (std::size_t k = 1; k < hits->size(); ++k) EXPECT_GE(hits.value()[k - 1].score, hits.value()[k].score);
}

TEST(NoteIndexRanking, AOneWordQueryWeighsItsWordAsAQueryOfSeveralWordsDoes) {
  // A word's weight comes from how many passages hold it: a query of one word counts them
  // from its own matches, one of several words with a pass of its own. Each word's part of a
  // score must come out the same either way, a prefix counting the passages of every word it
  // starts, and rarer words weighing more.
  Fixture f;
  for (int i = 0; i < 40; ++i) {
    std::string text = "Entry " + std::to_string(i) + ".";
    if (i % 2 == 0) text += " A mango.";
    if (i % 3 == 0) text += i % 9 == 0 ? " Two kiwis, one kiwi." : " A kiwi.";
    if (i % 12 == 0) text += " Kiwis again.";
    f.note("n" + std::to_string(i) + ".md", text);
  }
  NoteIndex index = f.open();
  auto scores = [&](const std::string& query) {
    std::map<std::string, double> out;
    auto hits = index.search(query, 25, {});
    EXPECT_TRUE(hits.ok()) << hits.error();
    if (hits.ok())
      for (const SearchHit& h : hits.value()) out[h.path] = h.score;
    return out;
  };
  std::map<std::string, double> kiwi = scores("kiwi"), mango = scores("mango"), both = scores("mango kiwi");
  ASSERT_EQ(kiwi.size(), 14u);
  ASSERT_EQ(mango.size(), 20u);
  for (int i = 0; i < 40; i += 6) {
    std::string path = "n" + std::to_string(i) + ".md";
    ASSERT_TRUE(both.count(path) && kiwi.count(path) && mango.count(path)) << path;
    EXPECT_NEAR(both[path], kiwi[path] + mango[path], 1e-9) << path;
  }
  // Fewer notes hold kiwi than mango, so one kiwi outweighs one mango.
  EXPECT_GT(kiwi["n3.md"], mango["n2.md"]);
}

TEST(NoteIndexRanking, ANoteWithManyStrongPassagesLeavesRoomForOthers) {
  Fixture f;
  // More passages than the first round of ranking looks at, all from one note and all better
  // than the other notes' only match.
  std::string crowd;
  for (int i = 0; i < 120; ++i) crowd += "## Kilo " + std::to_string(i) + "\n\nkilo kilo kilo\n\n";
  f.note("crowd.md", crowd);
  f.note("quiet.md", "# Quiet\n\nA single kilo.");
  f.note("other.md", "# Other\n\nNothing here.");
  NoteIndex index = f.open();
  for (int limit : {1, 2, 3}) {
    std::vector<std::string> want = {"crowd.md", "quiet.md"};
    want.resize(std::min<std::size_t>(want.size(), static_cast<std::size_t>(limit)));
    EXPECT_EQ(search_paths(index, "kilo", limit), want) << limit;
  }
}

TEST(NoteIndexHits, CarryLineHeadingTitleAndAShortSnippet) {
  Fixture f;
  std::string filler;
  for (int i = 0; i < 40; ++i) filler += "word" + std::to_string(i) + " ";
  f.note("trip.md",
         "---\ntitle: Trip plan\n---\n# Days\n\nIntro.\n\n## Lisbon\n\n" + filler + "\n  tram   ride\n" + filler);
  NoteIndex index = f.open();
  auto hits = index.search("tram", 5);
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 1u);
  const SearchHit& hit = hits->front();
  EXPECT_EQ(hit.title, "Trip plan");
  EXPECT_EQ(hit.heading, "Lisbon");
  EXPECT_EQ(hit.line, 11);
  EXPECT_NE(hit.snippet.find("tram ride"), std::string::npos) << hit.snippet;  // white space collapsed
  EXPECT_EQ(hit.snippet.rfind("…", 0), 0u) << hit.snippet;
  EXPECT_EQ(hit.snippet.substr(hit.snippet.size() - 3), "…");
  EXPECT_LE(hit.snippet.size(), 210u);
}

TEST(NoteIndexHits, LinePointsAtTheLineWithTheMostQueryWords) {
  Fixture f;
  std::map<std::string, std::string> notes = {
      {"a.md",
       "# Garden\n\nTomatoes need sun.\nWater the basil daily.\n\nCompost in spring.\nBasil and tomatoes together.\n"},
      {"b.md", "# Kitchen\n\nPasta night.\n\n\n\nGarlic bread with basil.\n"},
      {"c.md", "---\ntitle: Trips\n---\n\nLisbon tram.\n\nPorto wine\nand the Lisbon castle by tram.\n"},
      {"d.md", "# Notes\n\nSomething.\n\n## Compost heap\n\nTurn it weekly.\n"},
  };
  for (const auto& [path, text] : notes) f.note(path, text);
  NoteIndex index = f.open();
  // The naive reference: the first line of the note holding the most distinct query words.
  auto naive_line = [&](const std::string& text, const std::vector<std::string>& query) {
    int line = 0, best = 0, best_count = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      ++line;
      std::set<std::string> words;
      for (const std::string& w : words_of(text.substr(start, end - start)))
        for (const std::string& q : query)
          if (w == q) words.insert(q);
      if (static_cast<int>(words.size()) > best_count) {
        best_count = static_cast<int>(words.size());
        best = line;
      }
      start = end + 1;
    }
    return best;
  };
  for (std::string query : {"basil", "tomatoes basil", "lisbon tram", "castle tram", "garlic", "compost", "weekly"}) {
    auto hits = index.search(query, 5);
    ASSERT_TRUE(hits.ok()) << hits.error();
    ASSERT_FALSE(hits->empty()) << query;
    for (const SearchHit& hit : hits.value()) {
      ASSERT_TRUE(hit.line.has_value());
      EXPECT_EQ(*hit.line, naive_line(notes[hit.path], words_of(query))) << query << " in " << hit.path;
    }
  }
}

TEST(NoteIndexRefresh, SeesEditsDeletionsAndNewNotesAndReadsNothingWhenUnchanged) {
  Fixture f;
  f.note("keep.md", "# Keep\n\nalpha");
  f.note("edit.md", "# Edit\n\nbravo");
  f.note("gone/drop.md", "# Drop\n\ncharlie");
  NoteIndex index = f.open();
  auto first = index.refresh();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->read, 3);
  auto again = index.refresh();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->read, 0);

  f.note("edit.md", "# Edit\n\ndelta");  // same size as before
  fs::remove_all(f.notes / "gone");
  f.note("deep/new/fresh.md", "# Fresh\n\necho");
  EXPECT_EQ(search_paths(index, "bravo"), std::vector<std::string>{});
  EXPECT_EQ(search_paths(index, "delta"), std::vector<std::string>{"edit.md"});
  EXPECT_EQ(search_paths(index, "charlie"), std::vector<std::string>{});
  EXPECT_EQ(search_paths(index, "echo"), std::vector<std::string>{"deep/new/fresh.md"});
  EXPECT_EQ(search_paths(index, "alpha"), std::vector<std::string>{"keep.md"});
  EXPECT_EQ(index.refresh()->read, 0);

  // A second process on the same file sees the same index without reading anything.
  NoteIndex other = f.open();
  EXPECT_EQ(other.refresh()->read, 0);
  EXPECT_EQ(search_paths(other, "delta"), std::vector<std::string>{"edit.md"});
}

// Moves the times of the notes folder and every folder below it into the past, so the index
// trusts their listings and checks only the notes in them.
void settle_folders(const fs::path& notes) {
  age(notes);
  for (const auto& entry : fs::recursive_directory_iterator(notes))
    if (entry.is_directory() && !entry.is_symlink()) age(entry.path());
}

TEST(NoteIndexRefresh, EditsInPlaceInSettledFoldersAreSeen) {
  Fixture f;
  f.note("a/b/n.md", "# N\n\nalpha");
  f.note("a/m.md", "# M\n\nbravo");
  f.note("top.md", "# Top\n\ncharlie");
  // Folders with few notes and folders with many are checked in different ways.
  for (int i = 0; i < 5; ++i) f.note("a/b/filler" + std::to_string(i) + ".md", "# Filler\n\nfoxtrot");
  settle_folders(f.notes);
  NoteIndex index = f.open();
  ASSERT_EQ(index.refresh()->read, 8);
  ASSERT_EQ(index.refresh()->read, 0);

  // Rewritten in place: no folder's time changes.
  f.note("a/b/n.md", "# N\n\ndelta");
  f.note("top.md", "# Top\n\necho echo");
  EXPECT_EQ(search_paths(index, "alpha"), std::vector<std::string>{});
  EXPECT_EQ(search_paths(index, "delta"), std::vector<std::string>{"a/b/n.md"});
  EXPECT_EQ(search_paths(index, "echo"), std::vector<std::string>{"top.md"});
  EXPECT_EQ(search_paths(index, "bravo"), std::vector<std::string>{"a/m.md"});
  EXPECT_EQ(index.refresh()->read, 0);

  fs::remove(f.notes / "a/m.md");
  fs::remove_all(f.notes / "a/b");
  auto gone = index.refresh();
  ASSERT_TRUE(gone.ok());
  EXPECT_EQ(gone->removed, 7);
  EXPECT_EQ(search_paths(index, "delta"), std::vector<std::string>{});
  EXPECT_EQ(search_paths(index, "echo"), std::vector<std::string>{"top.md"});
}

TEST(NoteIndexRefresh, ALinkInASettledFolderThatComesToLeadOutsideIsDropped) {
  Fixture f;
  TempDir outside;
  write_file(outside.path() / "n.md", "# Secret\n\nsierra sierra sierra");
  f.note("real/n.md", "# N\n\ntango");
  fs::create_symlink(f.notes / "real", f.notes / "hop");
  for (const char* folder : {"sub", "busy"}) {
    // "busy" holds enough notes to be looked into by name, "sub" too few.
    fs::create_directories(f.notes / folder);
    fs::create_symlink("../hop/n.md", f.notes / folder / "n.md");
  }
  for (int i = 0; i < 5; ++i) f.note("busy/filler" + std::to_string(i) + ".md", "# Filler\n\nfoxtrot");
  settle_folders(f.notes);
  NoteIndex index = f.open();
  EXPECT_EQ(search_paths(index, "tango").size(), 3u);  // real/n.md or hop/n.md, sub/n.md and busy/n.md

  // "sub" itself is untouched: only the link it passes through now leads elsewhere.
  fs::remove(f.notes / "hop");
  fs::create_symlink(outside.path(), f.notes / "hop");
  EXPECT_EQ(search_paths(index, "sierra"), std::vector<std::string>{});
  EXPECT_EQ(search_paths(index, "tango"), std::vector<std::string>{"real/n.md"});
}

TEST(NoteIndexRefresh, ANoteRewrittenWithinTheSameTimestampTickIsReadAgain) {
  Fixture f;
  f.note("n.md", "alpha", /*aged=*/false);
  auto stamp = fs::last_write_time(f.notes / "n.md");
  NoteIndex index = f.open();
  EXPECT_EQ(search_paths(index, "alpha"), std::vector<std::string>{"n.md"});
  write_file(f.notes / "n.md", "bravo");
  fs::last_write_time(f.notes / "n.md", stamp);  // same size, same time
  EXPECT_EQ(search_paths(index, "bravo"), std::vector<std::string>{"n.md"});
  EXPECT_EQ(search_paths(index, "alpha"), std::vector<std::string>{});
}

TEST(NoteIndexRefresh, CopiesThatKeepSizeAndTimesAreReadAgain) {
  // cp -p rewrites in place and restores the time; rsync -a renames a copy over the note.
  for (bool rename : {false, true}) {
    Fixture f;
    f.note("n.md", "alpha");
    settle_folders(f.notes);
    NoteIndex index = f.open();
    ASSERT_EQ(search_paths(index, "alpha"), std::vector<std::string>{"n.md"});
    ASSERT_EQ(index.refresh()->read, 0);
    auto stamp = fs::last_write_time(f.notes / "n.md");
    fs::path copy = rename ? f.dir.path() / "copy.md" : f.notes / "n.md";
    write_file(copy, "bravo");
    fs::last_write_time(copy, stamp);
    if (rename) fs::rename(copy, f.notes / "n.md");
    EXPECT_EQ(search_paths(index, "bravo"), std::vector<std::string>{"n.md"}) << (rename ? "renamed" : "in place");
    EXPECT_EQ(search_paths(index, "alpha"), std::vector<std::string>{});
  }
}

TEST(NoteIndexRefresh, FollowsTheNoteListingRules) {
  Fixture f;
  f.note("ok.md", "zulu");
  f.note("ok.markdown", "zulu");
  f.note("ok.mdown", "zulu");
  f.note("upper.MD", "zulu");
  f.note("notes.txt", "zulu");
  f.note(".hidden.md", "zulu");
  f.note(".git/inside.md", "zulu");
  f.note("node_modules/pkg/readme.md", "zulu");
  f.note("latin1.md", "zulu caf\xe9");
  f.note("back\\slash.md", "zulu");
  TempDir outside;
  write_file(outside.path() / "secret.md", "zulu");
  fs::create_symlink(outside.path(), f.notes / "linked-out");
  fs::create_symlink(f.notes / "sub", f.notes / "linked-in");
  f.note("sub/inner.md", "zulu");
  fs::create_symlink(f.notes, f.notes / "sub" / "loop");
  NoteIndex index = f.open();
  std::set<std::string> got;
  for (const std::string& p : search_paths(index, "zulu")) got.insert(p);
  // The linked folder and its target are one folder: its note is found once, by either path.
  std::string inner = got.count("sub/inner.md") ? "sub/inner.md" : "linked-in/inner.md";
  EXPECT_EQ(got, (std::set<std::string>{"ok.md", "ok.markdown", "ok.mdown", inner}));
}

TEST(NoteIndexText, ArabicHebrewAndAccentsMatchTheirBareForms) {
  Fixture f;
  f.note("ar.md", "# مكتبة\n\nكَتَبَ الطالبُ الدرسَ في المكتبةِ");
  f.note("he.md", "שָׁלוֹם עוֹלָם");
  f.note("fr.md", "Le Café et le résumé");
  NoteIndex index = f.open();
  EXPECT_EQ(search_paths(index, "كتب"), std::vector<std::string>{"ar.md"});
  EXPECT_EQ(search_paths(index, "الطالب المكت"), std::vector<std::string>{"ar.md"});
  EXPECT_EQ(search_paths(index, "שלום"), std::vector<std::string>{"he.md"});
  EXPECT_EQ(search_paths(index, "cafe resume"), std::vector<std::string>{"fr.md"});
  auto hits = index.search("كتب", 1);
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits->front().snippet, "كَتَبَ الطالبُ الدرسَ في المكتبةِ");
}

TEST(NoteIndexText, ChineseAndJapaneseWordsAreFoundInsideLongerRuns) {
  Fixture f;
  f.note("a.md", "我喜欢中文书");
  f.note("b.md", "# 中文\n\n标题");
  f.note("c.md", "学习中文很难，但是很有意思。");
  f.note("d.md", "日本語と中文の本");
  f.note("e.md", "英文和法文");
  f.note("f.md", "Mixed中文text");
  f.note("g.md", "한국어를 배우고 있어요");
  NoteIndex index = f.open();
  auto sorted = [&](const std::string& q) { return sorted_paths(index, q); };
  using V = std::vector<std::string>;
  EXPECT_EQ(sorted("中文"), (V{"a.md", "b.md", "c.md", "d.md", "f.md"}));
  EXPECT_EQ(sorted("中文书"), (V{"a.md"}));
  EXPECT_EQ(sorted("文书 喜欢"), (V{"a.md"}));
  EXPECT_EQ(sorted("日本語"), (V{"d.md"}));
  EXPECT_EQ(sorted("한국어"), (V{"g.md"}));
  auto hits = index.search("很难", 1);
  ASSERT_TRUE(hits.ok() && hits->size() == 1u);
  EXPECT_EQ(hits->front().snippet, "学习中文很难，但是很有意思。");
}

TEST(NoteIndexText, QuotedPhrasesAndPunctuationAreMatchedAsWritten) {
  Fixture f;
  f.note("phrase.md", "the quick brown fox");
  f.note("apart.md", "brown and quick, the fox");
  f.note("title.md", "---\ntitle: Stream processing\n---\nKafka and friends.");
  f.note("cpp.md", "C++ templates and concepts");
  f.note("cats.md", "cats and cows");
  NoteIndex index = f.open();
  auto sorted = [&](const std::string& q) { return sorted_paths(index, q); };
  using V = std::vector<std::string>;
  EXPECT_EQ(sorted("\"quick brown\""), (V{"phrase.md"}));
  EXPECT_EQ(sorted("quick brown"), (V{"apart.md", "phrase.md"}));
  // A note with only some of the terms ranks below one with all.
  EXPECT_EQ(search_paths(index, "\"brown fox\" quick"), (V{"phrase.md", "apart.md"}));
  // Punctuation is never query syntax: no column filter, and "C++" is no prefix "c*".
  EXPECT_EQ(search_paths(index, "title:stream").front(), "title.md");
  EXPECT_EQ(sorted("C++"), (V{"cpp.md"}));
}

TEST(NoteIndexText, QueryTextIsNeverReadAsSearchSyntax) {
  Fixture f;
  f.note("a.md", "# Title\n\nthe secret plan: near the exit");
  NoteIndex index = f.open();
  for (std::string query : {"title:secret", "\"unbalanced", "secret OR", "NEAR(secret exit)", "-secret", "^secret",
                            "secret AND NOT", "sec*ret", "{body}: secret", "'); DROP TABLE notes; --"}) {
    auto hits = index.search(query, 5);
    EXPECT_TRUE(hits.ok()) << query << ": " << hits.error();
  }
  EXPECT_EQ(search_paths(index, "plan:"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(search_paths(index, "NEAR(secret exit)"), std::vector<std::string>{"a.md"});
  EXPECT_EQ(search_paths(index, "—"), std::vector<std::string>{});
  EXPECT_EQ(search_paths(index, "'); DROP TABLE notes; --"), std::vector<std::string>{});
  EXPECT_EQ(search_paths(index, "secret"), std::vector<std::string>{"a.md"});
}

TEST(NoteIndexFile, DamagedOrForeignFilesAreRebuilt) {
  struct Case {
    const char* name;
    void (*spoil)(const fs::path&);
  } cases[] = {
      {"garbage", [](const fs::path& p) { write_file(p, std::string(70000, '\x5a')); }},
      {"truncated", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
      {"foreign",
       [](const fs::path& p) {
         fs::remove(p);
         Database db(p.string());
         db.exec("CREATE TABLE notes(x); INSERT INTO notes VALUES('theirs')");
       }},
      {"other folder",
       [](const fs::path& p) {
         Database db(p.string());
         db.exec("UPDATE meta SET value = '/elsewhere' WHERE key = 'folder'");
       }},
      {"listing cut short",
       [](const fs::path& p) {
         Database db(p.string());
         db.exec("UPDATE listing SET data = substr(data, 1, length(data) - 9)");
       }},
      {"listing not a listing",
       [](const fs::path& p) {
         Database db(p.string());
         db.exec("UPDATE listing SET data = randomblob(300)");
       }},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (int i = 0; i < 30; ++i)
      f.note("n" + std::to_string(i) + ".md", "# Note " + std::to_string(i) + "\n\nkilo lima");
    {
      NoteIndex index = f.open();
      ASSERT_EQ(search_paths(index, "kilo").size(), 25u);
    }
    c.spoil(f.index_file);
    auto index = NoteIndex::open(f.notes, f.index_file);
    ASSERT_TRUE(index.ok()) << c.name << ": " << index.error();
    auto hits = index->search("lima", 25);
    ASSERT_TRUE(hits.ok()) << c.name << ": " << hits.error();
    EXPECT_EQ(hits->size(), 25u) << c.name;
  }
}

TEST(NoteIndexList, NewestFirstAndOnlyBelowTheFolder) {
  Fixture f;
  f.note("old.md", "# Old");
  f.note("work/a.md", "# A");
  f.note("work/deeper/b.md", "# B");
  f.note("workshop/c.md", "# C");
  fs::last_write_time(f.notes / "work/deeper/b.md", fs::file_time_type::clock::now() - std::chrono::minutes(10));
  NoteIndex index = f.open();
  auto all = index.list("");
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ(all->front().path, "work/deeper/b.md");
  EXPECT_EQ(all->front().title, "B");
  auto work = index.list("work");
  ASSERT_TRUE(work.ok());
  ASSERT_EQ(work->size(), 2u);
  EXPECT_EQ(work.value()[0].path, "work/deeper/b.md");
  EXPECT_EQ(work.value()[1].path, "work/a.md");
}

TEST(NoteIndexFile, AMissingNotesFolderIsAClearError) {
  TempDir dir;
  auto index = NoteIndex::open(dir.path() / "nope", dir.path() / "i.sqlite");
  ASSERT_TRUE(index.ok());
  auto hits = index->search("anything", 5);
  ASSERT_FALSE(hits.ok());
  EXPECT_EQ(hits.error(), "The notes folder " + (dir.path() / "nope").string() + " doesn't exist.");
}

}  // namespace
}  // namespace kavro::mcp
