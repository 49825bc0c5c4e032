#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>

#include "host/core/json_text.h"
#include "host/core/note_files.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using test_env::TempDir;
using test_env::write_file;

// No file counts as recently changed: the state alone decides.
constexpr std::int64_t kTrustStates = std::numeric_limits<std::int64_t>::max();

TEST(UnchangedSince, EveryFieldOfTheStateCounts) {
  const FileState known{10, 1'000, 2'000, 7};
  const struct {
    const char* what;
    FileState now;
    std::int64_t recent_after;
    bool unchanged;
  } cases[] = {
      {"same state, old", known, 5'000, true},
      {"size", {11, 1'000, 2'000, 7}, 5'000, false},
      {"mtime", {10, 1'001, 2'000, 7}, 5'000, false},
      {"ctime", {10, 1'000, 2'001, 7}, 5'000, false},
      {"inode", {10, 1'000, 2'000, 8}, 5'000, false},
      {"same state, changed in the recent window", known, 2'000, false},
      {"same state, mtime set in the future", {10, 9'000, 2'000, 7}, 5'000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(unchanged_since(known, c.now, c.recent_after), c.unchanged) << c.what;
}

void set_mtime(const fs::path& file, std::int64_t ns) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

FileState stat_state(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return file_state_of(st);
}

// Waits until the file system's clock has moved past every state in `notes`, so that a change
// made now gets a ctime of its own rather than one that coarse clock ticks may share.
void wait_past(const fs::path& root, const std::vector<NoteFile>& notes) {
  std::int64_t latest = 0;
  for (const auto& n : notes) latest = std::max({latest, n.state->mtime_ns, n.state->ctime_ns});
  const fs::path probe = root / ".probe";
  for (;;) {
    write_file(probe, "x");
    if (stat_state(probe).ctime_ns > latest) break;
  }
  fs::remove(probe);
}

struct Outcome {
  std::vector<std::string> notes;  // paths of the notes answered in full
  std::vector<std::string> vanished;
  std::vector<BlockedPath> blocked;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "notes:";
  for (const auto& p : o.notes) os << ' ' << p;
  os << "; vanished:";
  for (const auto& p : o.vanished) os << ' ' << p;
  os << "; blocked:";
  for (const auto& b : o.blocked) os << ' ' << b.path << " (" << b.reason << ')';
  return os;
}

// What a caller holding `known` makes of a list_reported_changes answer: the notes that differ
// from what it holds, the held paths gone (at or below a vanished path, or below a folder
// walked whole but not answered), and the held paths a folder took over.
Outcome apply_reported(const KnownStates& known, const ListingChange& reported) {
  Outcome out;
  std::set<std::string> answered;
  for (const auto& n : reported.notes) {
    answered.insert(n.path);
    const auto it = known.find(n.path);
    if (it == known.end() || it->second != n.state) out.notes.push_back(n.path);
  }
  for (const auto& b : reported.blocked)
    if (known.contains(b.path)) {
      out.blocked.push_back(b);
      answered.insert(b.path);
    }
  const auto at_or_below = [](const std::string& path, const std::string& top) {
    return path == top || path.starts_with(top + "/");
  };
  std::set<std::string> gone;
  for (const auto& [path, state] : known) {
    if (answered.contains(path)) continue;
    for (const auto& v : reported.vanished)
      if (at_or_below(path, v)) gone.insert(path);
    for (const auto& f : reported.folders)
      if (path.starts_with(f + "/")) gone.insert(path);
  }
  out.vanished.assign(gone.begin(), gone.end());
  return out;
}

TEST(ListChangedNotes, AnswersOnlyWhatChangedSinceTheKnownStates) {
  const struct {
    const char* what;
    std::function<void(const fs::path& root, const std::vector<NoteFile>& before)> change;
    Outcome expected;
    // What the folder watcher reports for the change.
    std::vector<std::string> touched;
  } cases[] = {
      {"nothing", [](const fs::path&, const auto&) {}, {}, {}},
      {"a changed size",
       [](const fs::path& root, const auto&) { write_file(root / "a.md", "hello, longer"); },
       {{"a.md"}, {}},
       {"a.md"}},
      {"a changed mtime with the same size",
       [](const fs::path& root, const auto& before) {
         write_file(root / "a.md", "HELLO");
         set_mtime(root / "a.md", before[0].state->mtime_ns + 5'000'000'000);
       },
       {{"a.md"}, {}},
       {"a.md"}},
      {"same size and mtime, new ctime (touch -r)",
       [](const fs::path& root, const auto& before) {
         write_file(root / "a.md", "HELLO");
         set_mtime(root / "a.md", before[0].state->mtime_ns);
       },
       {{"a.md"}, {}},
       {"a.md"}},
      {"same size and mtime, new inode (cp -p over it)",
       [](const fs::path& root, const auto& before) {
         write_file(root / "copy.tmp", "HELLO");
         set_mtime(root / "copy.tmp", before[0].state->mtime_ns);
         fs::rename(root / "copy.tmp", root / "a.md");
       },
       {{"a.md"}, {}},
       {"copy.tmp", "a.md"}},
      {"a rename",
       [](const fs::path& root, const auto&) {
         fs::create_directories(root / "moved");
         fs::rename(root / "a.md", root / "moved/a.md");
       },
       {{"moved/a.md"}, {"a.md"}},
       {"moved", "a.md", "moved/a.md"}},
      {"a deletion",
       [](const fs::path& root, const auto&) { fs::remove(root / "dir/b.md"); },
       {{}, {"dir/b.md"}},
       {"dir/b.md"}},
      {"a new note",
       [](const fs::path& root, const auto&) { write_file(root / "dir/new.md", "new"); },
       {{"dir/new.md"}, {}},
       {"dir/new.md"}},
      {"a known note that is no longer UTF-8",
       [](const fs::path& root, const auto&) { write_file(root / "a.md", "caf\xe9 latin-1"); },
       {{}, {"a.md"}},
       {"a.md"}},
      {"a new file the listing skips",
       [](const fs::path& root, const auto&) {
         write_file(root / "legacy.md", "caf\xe9");
         write_file(root / ".hidden.md", "hidden");
         write_file(root / "todo.txt", "not a note");
       },
       {},
       {"legacy.md", ".hidden.md", "todo.txt"}},
      {"a known note moved where the listing does not look",
       [](const fs::path& root, const auto&) {
         fs::create_directories(root / "node_modules");
         fs::rename(root / "dir/b.md", root / "node_modules/b.md");
         fs::rename(root / "c.md", root / ".c.md");
       },
       {{}, {"c.md", "dir/b.md"}},
       {"node_modules", "dir/b.md", "node_modules/b.md", "c.md", ".c.md"}},
      {"a folder renamed",
       [](const fs::path& root, const auto&) { fs::rename(root / "dir", root / "renamed"); },
       {{"renamed/b.md"}, {"dir/b.md"}},
       {"dir", "renamed"}},
      {"a folder moved away and another moved in under its name",
       [](const fs::path& root, const auto&) {
         fs::rename(root / "dir", root / "old");
         write_file(root / "incoming/other.md", "other");
         fs::rename(root / "incoming", root / "dir");
       },
       {{"dir/other.md", "old/b.md"}, {"dir/b.md"}},
       {"dir", "old", "incoming"}},
      {"a folder deleted",
       [](const fs::path& root, const auto&) { fs::remove_all(root / "dir"); },
       {{}, {"dir/b.md"}},
       {"dir"}},
      {"a new folder of notes",
       [](const fs::path& root, const auto&) {
         write_file(root / "new/deep/x.md", "x");
         write_file(root / "new/y.md", "y");
       },
       {{"new/deep/x.md", "new/y.md"}, {}},
       {"new"}},
      // Not gone: the note must stay and say why it cannot be saved.
      {"a known note replaced by a folder of its name",
       [](const fs::path& root, const auto&) {
         fs::remove(root / "a.md");
         write_file(root / "a.md/inside.md", "in the folder");
       },
       {{"a.md/inside.md"}, {}, {{"a.md", "Is a directory (os error 21)"}}},
       {"a.md"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path& root = dir.path();
    write_file(root / "a.md", "hello");
    write_file(root / "dir/b.md", "world");
    write_file(root / "c.md", "third");
    const std::vector<NoteFile> before = list_notes(root);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(before[0].path, "a.md");
    KnownStates known;
    for (const auto& n : before) known.emplace(n.path, n.state);
    wait_past(root, before);

    c.change(root, before);
    const ListingChange change = list_changed_notes(root, known, kTrustStates);
    Outcome got{{}, change.vanished, change.blocked};
    for (const auto& n : change.notes) got.notes.push_back(n.path);
    EXPECT_EQ(got, c.expected) << c.what;
    // Looking only where the watcher saw changes finds the same, texts and states included.
    EXPECT_EQ(list_changed_notes_at(root, known, c.touched, kTrustStates), change) << c.what;
    // And so does a caller that sent none of its states, from the watcher's paths alone.
    const auto reported = list_reported_changes(root, {}, c.touched, kTrustStates);
    ASSERT_TRUE(reported) << c.what;
    EXPECT_EQ(apply_reported(known, *reported), c.expected) << c.what;
    for (const auto& n : reported->notes) {
      const auto same =
          std::find_if(change.notes.begin(), change.notes.end(), [&](const NoteFile& f) { return f.path == n.path; });
      if (same != change.notes.end()) {
        EXPECT_EQ(n, *same) << c.what;
      }
    }
    // What is answered is answered as the full listing has it: the new text and its state.
    const std::vector<NoteFile> now = list_notes(root);
    for (const auto& n : change.notes) {
      const auto full = std::find_if(now.begin(), now.end(), [&](const NoteFile& f) { return f.path == n.path; });
      ASSERT_NE(full, now.end()) << c.what;
      EXPECT_EQ(n, *full) << c.what;
    }
  }
}

TEST(ListChangedNotes, ReadsNotesWithoutAStateOrChangedRecently) {
  TempDir dir;
  write_file(dir / "a.md", "a");
  write_file(dir / "b.md", "b");
  write_file(dir / "c.md", "c");
  KnownStates known;
  for (const auto& n : list_notes(dir.path())) known.emplace(n.path, n.state);
  known["b.md"] = std::nullopt;

  auto paths = [](const ListingChange& change) {
    std::vector<std::string> out;
    for (const auto& n : change.notes) out.push_back(n.path);
    return out;
  };
  EXPECT_EQ(paths(list_changed_notes(dir.path(), known, kTrustStates)), std::vector<std::string>{"b.md"});
  // Changed after the cut-off: a second write in the same clock tick could hide in the same state.
  EXPECT_EQ(paths(list_changed_notes(dir.path(), known, 0)), (std::vector<std::string>{"a.md", "b.md", "c.md"}));
  // Knowing nothing is the full listing.
  EXPECT_EQ(list_changed_notes(dir.path(), {}, kTrustStates).notes, list_notes(dir.path()));
}

TEST(ListChangedNotesAt, LooksOnlyWhereTheWatcherSawChanges) {
  TempDir dir;
  const fs::path& root = dir.path();
  write_file(root / "a.md", "hello");
  write_file(root / "dir/b.md", "world");
  const std::vector<NoteFile> before = list_notes(root);
  KnownStates known;
  for (const auto& n : before) known.emplace(n.path, n.state);
  wait_past(root, before);
  write_file(root / "a.md", "changed, unreported");
  write_file(root / "dir/b.md", "changed, reported");

  const ListingChange change = list_changed_notes_at(root, known, {"dir/b.md"}, kTrustStates);
  ASSERT_EQ(change.notes.size(), 1u);
  EXPECT_EQ(change.notes[0].content, "changed, reported");
  EXPECT_TRUE(change.vanished.empty());
  // A note the page holds no state for is read all the same.
  KnownStates stateless = known;
  stateless["a.md"] = std::nullopt;
  EXPECT_EQ(list_changed_notes_at(root, stateless, {}, kTrustStates).notes.at(0).content, "changed, unreported");
  // Paths the watcher cannot vouch for mean the whole folder: the folder itself, a name that
  // is not UTF-8, a link.
  fs::create_symlink(root / "dir", root / "link");
  for (const std::vector<std::string>& unsure : {std::vector<std::string>{""}, {"caf\xe9.md"}, {"link"}})
    EXPECT_EQ(list_changed_notes_at(root, known, unsure, kTrustStates), list_changed_notes(root, known, kTrustStates))
        << unsure[0];
}

TEST(ListReportedChanges, SkipsTheCallersOwnWritesAndRefusesWhatTheWatcherCannotVouchFor) {
  TempDir dir;
  const fs::path& root = dir.path();
  write_file(root / "mine.md", "written by the page");
  write_file(root / "theirs.md", "before");
  write_file(root / "dir/b.md", "b");
  const std::vector<NoteFile> before = list_notes(root);
  wait_past(root, before);
  write_file(root / "theirs.md", "after");
  const KnownStates mine{{"mine.md", before[1].state}};
  ASSERT_EQ(before[1].path, "mine.md");

  const auto reported = list_reported_changes(root, mine, {"mine.md", "theirs.md"}, kTrustStates);
  ASSERT_TRUE(reported);
  ASSERT_EQ(reported->notes.size(), 1u);
  EXPECT_EQ(reported->notes[0].content, "after");
  // Written in the last seconds: a second write in the same clock tick could share the state.
  EXPECT_EQ(list_reported_changes(root, mine, {"mine.md"}, 0)->notes.at(0).path, "mine.md");
  // A path the caller holds no state for is read though the watcher did not report it.
  EXPECT_EQ(list_reported_changes(root, {{"dir/b.md", std::nullopt}}, {}, kTrustStates)->notes.at(0).path, "dir/b.md");
  // The folder itself, a name that is not UTF-8, a link: only every state can tell.
  fs::create_symlink(root / "dir", root / "link");
  for (const std::vector<std::string>& unsure : {std::vector<std::string>{""}, {"caf\xe9.md"}, {"link"}})
    EXPECT_FALSE(list_reported_changes(root, {}, unsure, kTrustStates)) << unsure[0];
}

TEST(ListChangedNotes, PagesHoldEveryChangedNoteOnceInTheirOrder) {
  TempDir dir;
  const fs::path& root = dir.path();
  for (const char* name : {"B.md", "a.md", "A.md", "c/d.md", "c/e.md", "kept.md"}) write_file(root / name, name);
  KnownStates known;
  for (const auto& n : list_notes(root))
    if (n.path == "kept.md") known.emplace(n.path, n.state);
  known.emplace("gone.md", std::nullopt);
  const ListingChange whole = list_changed_notes(root, known, kTrustStates);
  ASSERT_EQ(whole.notes.size(), 5u);

  for (std::size_t limit : {1u, 2u, 4u, 50u}) {
    std::vector<std::string> paths;
    std::optional<std::string> after;
    std::size_t seen = 0;
    for (int pages = 0;; ++pages) {
      ASSERT_LT(pages, 10) << "pages never end, limit " << limit;
      const ListingChange page = list_changed_notes(root, known, kTrustStates, {limit, after});
      EXPECT_LE(page.notes.size(), limit);
      EXPECT_EQ(page.vanished, whole.vanished) << "limit " << limit;
      ASSERT_TRUE(page.progress);
      EXPECT_EQ(page.progress->total, 6u);
      EXPECT_GT(page.progress->seen, seen);
      seen = page.progress->seen;
      for (const auto& n : page.notes) paths.push_back(n.path);
      if (!page.next) break;
      after = page.next;
    }
    EXPECT_EQ(seen, 6u) << "limit " << limit;
    // By the lower-cased path, a tie by the path itself: one order whatever the page size.
    EXPECT_EQ(paths, (std::vector<std::string>{"A.md", "a.md", "B.md", "c/d.md", "c/e.md"})) << "limit " << limit;
  }
}

TEST(EncodeListingChange, WritesNotesAndVanishedPaths) {
  ListingChange change;
  change.notes.push_back({"a \"q\"", "d/a \"q\".md", "d", "x\n", FileState{2, 3, 4, 5}});
  change.vanished = {"gone.md", "tab\there.md"};
  const auto parsed = nlohmann::json::parse(encode_listing_change(change));
  EXPECT_EQ(parsed, (nlohmann::json{{"notes", to_json(change.notes)}, {"vanished", change.vanished}}));
  EXPECT_EQ(encode_listing_change({}), R"({"notes":[],"vanished":[]})");
  change.cursor = "c:1";
  change.next = "d/a.md";
  change.progress = ListingChange::Progress{3, 9};
  const auto paged = nlohmann::json::parse(encode_listing_change(change));
  EXPECT_EQ(paged["cursor"], "c:1");
  EXPECT_EQ(paged["next"], "d/a.md");
  EXPECT_EQ(paged["seen"], 3);
  EXPECT_EQ(paged["total"], 9);
  EXPECT_EQ(encode_listing_change({{}, {}, {{"a.md", "Is a directory"}}}),
            R"({"notes":[],"vanished":[],"blocked":[{"path":"a.md","reason":"Is a directory"}]})");
}

}  // namespace
}  // namespace kavro
