/*
 * Drives the host's commands by name through run_command, on real files under a temporary home,
 * and checks both the JSON answers and what is left on disk. The fixture points HOME at that home
 * and names its notes folder in a settings file there. Tests pass what one command answers into
 * the next, as a page would: a write's state becomes `expected` or an entry of `known`, and a
 * listing's cursor becomes `since`. For search, a Node script takes the server's place and logs
 * the arguments it got. The last tests call the search helpers directly, with no fixture and no
 * process.
 */
#include "host/core/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "host/core/change_journal.h"
#include "host/core/search_command.h"
#include "notes_folder/content_hash.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_env::read_file;
using test_env::ScopedEnv;
using test_env::TempDir;
using test_env::write_file;

// Fails the test when a command opens a message or the picker, which none of these should do.
// Theme changes are expected, so they are kept in order for comparison.
class NoDialogs : public Dialogs {
 public:
  void show_message(const std::string& title, const std::string& message) override {
    ADD_FAILURE() << "unexpected message " << title << ": " << message;
  }
  std::optional<std::string> pick_folder() override {
    ADD_FAILURE() << "unexpected picker";
    return std::nullopt;
  }
  void follow_app_theme(AppTheme theme) override { themes.push_back(theme); }
  std::vector<AppTheme> themes;
};

// A home with a notes folder chosen in the settings file; commands resolve it on every call.
class Commands : public ::testing::Test {
 protected:
  // The members below are already built when this body runs, so HOME points at the temporary home
  // by the time the settings are written.
  Commands() {
    write_file(home_ / ".config/kavro/kavro-settings.json", json{{"notesDir", notes().string()}}.dump());
    // Needed before any command: listing and writing reject a missing folder and do not create it.
    fs::create_directories(notes());  // as the host's start-up does
  }
  fs::path notes() const { return home_ / "My Notes"; }
  // Passes no journal, so listings made through here carry no cursor. Tests that need one call
  // run_command themselves.
  CommandOutcome run(std::string_view name, const json& args = json::object()) {
    return run_command(name, args, dialogs_);
  }
  // An unexpected success is reported without stopping the test, and the text returned is then the
  // empty error of a success.
  std::string rejection(std::string_view name, const json& args = json::object()) {
    const CommandOutcome out = run(name, args);
    EXPECT_FALSE(out.ok) << name << " " << args.dump();
    return out.error;
  }

  // The order of these members matters: home_env_ reads the path of home_, so the directory has to
  // be made first. Destruction runs in reverse, so the directory outlasts the variables naming it.
  TempDir home_;
  ScopedEnv home_env_{"HOME", home_.path().string()};
  // Set to show that the folder from the settings file is used even when this variable names
  // another.
  ScopedEnv notes_env_{"KAVRO_NOTES_DIR", "/must/not/be/used"};
  NoDialogs dialogs_;
};

// Each step builds on the files and states the one before it left, so the order of the blocks is
// part of the test.
TEST_F(Commands, WriteListRenameDeleteRoundTrip) {
  CommandOutcome out = run("write_note", {{"path", "ideas/plan.md"}, {"content", "# Plan\n"}});
  ASSERT_TRUE(out.ok) << out.error;
  const json written = out.value.at("state");
  // Counted in bytes with the newline: six for "# Plan" and one more.
  EXPECT_EQ(written.at("size"), 7);
  EXPECT_EQ(read_file(notes() / "ideas/plan.md"), "# Plan\n");

  // Null arguments are accepted like an empty object where no key is required; an array is
  // rejected.
  out = run("list_notes", nullptr);
  ASSERT_TRUE(out.ok) << out.error;
  json listed = out.result();
  ASSERT_EQ(listed.size(), 1u);
  json bare = written;
  bare.erase("hash");                   // of the bytes written, which a listing does not compute
  EXPECT_EQ(listed[0]["state"], bare);  // the listing reports the file the write left
  // Times and inode differ from run to run, so the state is taken out before the rest is compared
  // with fixed text.
  listed[0].erase("state");
  EXPECT_EQ(listed, json::parse(R"([{"name":"plan","path":"ideas/plan.md","folder":"ideas","content":"# Plan\n"}])"));

  // A write that expects what it saw goes through; one that expects an older state is refused.
  out = run("write_note", {{"path", "ideas/plan.md"}, {"content", "# Plan 2\n"}, {"expected", written}});
  ASSERT_TRUE(out.ok) << out.error;
  // `written` describes the file before the second write, so it no longer matches and the content
  // "lost?" is not saved.
  EXPECT_EQ(rejection("write_note", {{"path", "ideas/plan.md"}, {"content", "lost?"}, {"expected", written}}),
            "Changed on disk: ideas/plan.md was changed by another program");
  // An exclusive write may only create a note. It is refused here without any `expected` state,
  // and the file keeps its second content.
  EXPECT_EQ(rejection("write_note", {{"path", "ideas/plan.md"}, {"content", "x"}, {"exclusive", true}}),
            "A note already exists at ideas/plan.md");
  EXPECT_EQ(read_file(notes() / "ideas/plan.md"), "# Plan 2\n");

  // There is no done folder yet; the rename makes it.
  out = run("rename_note", {{"from", "ideas/plan.md"}, {"to", "done/plan.md"}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(fs::exists(notes() / "done/plan.md"));
  // The moved file's state, as the listing now has it: a save expecting it goes through.
  const json moved = out.value.at("state");
  EXPECT_EQ(run("list_notes").result()[0]["state"], moved);
  out = run("write_note", {{"path", "done/plan.md"}, {"content", "# Plan 2\n"}, {"expected", moved}});
  ASSERT_TRUE(out.ok) << out.error;
  // A source that does not exist is not an error: the answer is a success whose value is null,
  // with no state in it.
  out = run("rename_note", {{"from", "never.md"}, {"to", "still-never.md"}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.value.is_null());

  // Refused for the `..` in it, although the path would resolve to done/x.md, still inside the
  // notes folder.
  EXPECT_EQ(rejection("rename_note", {{"from", "done/plan.md"}, {"to", "done/plan.md/../x.md"}}), "Invalid note path");
  // Gives the rename a target that is taken, and is the one note left in the last listing.
  write_file(notes() / "other.md", "other");
  EXPECT_EQ(rejection("rename_note", {{"from", "done/plan.md"}, {"to", "other.md"}}),
            "A note already exists at other.md");

  out = run("delete_note", {{"path", "done/plan.md"}});
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_FALSE(fs::exists(notes() / "done/plan.md"));
  out = run("list_notes");
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.result().size(), 1u);
  EXPECT_EQ(out.result()[0]["path"], "other.md");
}

// An unmounted disk must not look like a folder whose notes were all deleted.
TEST_F(Commands, MissingNotesFolderIsToldApartFromAnEmptyOne) {
  // The baseline: a folder that exists and is empty answers an empty array, which a missing folder
  // must not do.
  CommandOutcome out = run("list_notes");
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.result(), json::array());

  // Works because the folder is still empty; fs::remove does not delete a directory with entries
  // in it.
  fs::remove(notes());
  const std::string gone = "Notes folder unavailable: " + notes().string() + ": No such file or directory (os error 2)";
  EXPECT_EQ(rejection("list_notes"), gone);
  EXPECT_EQ(rejection("write_note", {{"path", "a.md"}, {"content", "x"}}), gone);
  EXPECT_FALSE(fs::exists(notes()));  // not recreated where no one will look

  // The path now exists but is no directory, so the cause in the text changes from error 2 to
  // error 20.
  write_file(notes(), "a file where the folder was");
  EXPECT_EQ(rejection("list_notes"),
            "Notes folder unavailable: " + notes().string() + ": Not a directory (os error 20)");
}

// A page that sends what it knows gets only the difference; one that sends nothing, as before.
TEST_F(Commands, ListNotesWithKnownStatesAnswersTheChange) {
  write_file(notes() / "kept.md", "kept");
  write_file(notes() / "gone.md", "gone");
  // Without `known` the answer is a plain array of notes; with it, an object holding `notes` and
  // `vanished`.
  const json full = run("list_notes").result();
  ASSERT_EQ(full.size(), 2u);
  json known = json::object();
  for (const auto& n : full) known[n["path"].get<std::string>()] = n["state"];
  // A null state is accepted for a path the page has heard of but the folder lacks. It comes back
  // under `vanished`, just like the deleted gone.md.
  known["unknown.md"] = nullptr;
  fs::remove(notes() / "gone.md");
  write_file(notes() / "new.md", "new");

  const CommandOutcome out = run("list_notes", {{"known", known}});
  ASSERT_TRUE(out.ok) << out.error;
  const json answer = out.result();
  ASSERT_EQ(answer["notes"].size(), 2u);  // new.md, and kept.md: written within the last seconds
  // The fixed indexes rely on notes coming in path order, kept.md before new.md.
  EXPECT_EQ(answer["notes"][0]["path"], "kept.md");
  json fresh = answer["notes"][1];
  EXPECT_TRUE(fresh["state"].is_object());
  fresh.erase("state");
  // A note at the top of the notes folder has null as its folder, not an empty string.
  EXPECT_EQ(fresh, json::parse(R"({"name":"new","path":"new.md","folder":null,"content":"new"})"));
  EXPECT_EQ(answer["vanished"], json({"gone.md", "unknown.md"}));

  // One bad entry rejects the whole listing. Here "soon" is no decimal string, and the message
  // names the path it came with.
  known["kept.md"] = {{"size", 4}, {"mtimeNs", "soon"}, {"ctimeNs", "1"}, {"ino", "1"}};
  EXPECT_EQ(rejection("list_notes", {{"known", known}}),
            "invalid value for key known of command list_notes: kept.md: a file state is {size: number, mtimeNs, "
            "ctimeNs, ino: decimal strings}");
  EXPECT_EQ(rejection("list_notes", {{"known", json::array()}}),
            "invalid value for key known of command list_notes: expected an object, got an array");
}

// A save answers the hash of what it wrote; handed back as known, the listing that follows the
// save finds the file unchanged without reading it, though it was written a moment ago. Bytes
// that differ under the same state are still read.
TEST_F(Commands, ListNotesFindsItsOwnFreshWriteByTheHashItAnswered) {
  const CommandOutcome wrote = run("write_note", {{"path", "log.md"}, {"content", "line one\nline two\n"}});
  ASSERT_TRUE(wrote.ok) << wrote.error;
  const json state = wrote.result()["state"];
  ASSERT_TRUE(state["hash"].is_string()) << state.dump();
  // Counts the notes sent when the page claims this state for log.md: 0 means it was found
  // unchanged, 1 that its content came again.
  const auto listed = [&](const json& known_state) {
    const CommandOutcome out = run("list_notes", {{"known", {{"log.md", known_state}}}});
    EXPECT_TRUE(out.ok) << out.error;
    return out.result()["notes"].size();
  };
  EXPECT_EQ(listed(state), 0u);
  json other = state;
  // The other text is also 18 bytes long, so it would fit the size in the state and only the hash
  // tells the two apart.
  other["hash"] = hash_text(content_hash("line one\nline 2!!\n"));
  EXPECT_EQ(listed(other), 1u);
  // An unreadable hash counts as one that does not match: the note is sent again and the call is
  // not rejected.
  other["hash"] = "not a hash";
  EXPECT_EQ(listed(other), 1u);
  json bare = state;
  bare.erase("hash");
  EXPECT_EQ(listed(bare), 1u) << "written within the last seconds";
  // The next save may expect the state with its hash, as the page keeps it.
  EXPECT_TRUE(run("write_note", {{"path", "log.md"}, {"content", "x"}, {"expected", state}}).ok);
}

// With the watcher's journal, a page that sends the cursor of its last answer gets only what
// the watcher saw change since; every recent file would be read otherwise.
TEST_F(Commands, ListNotesSinceACursorLooksOnlyWhereTheWatcherSawChanges) {
  write_file(notes() / "a.md", "a");
  write_file(notes() / "b.md", "b");
  // No watcher runs in this test. It plays the watcher's part by hand, telling the journal of each
  // change with record and of missed notifications with lose.
  ChangeJournal journal;
  journal.begin(notes().string());
  journal.ready();
  // Hands the journal to the command, which is what puts a cursor in the answer.
  const auto list = [&](const json& args) {
    const CommandOutcome out = run_command("list_notes", args, dialogs_, &journal);
    EXPECT_TRUE(out.ok) << out.error;
    return out.result();
  };
  const auto paths = [](const json& answer) {
    std::vector<std::string> out;
    for (const auto& n : answer["notes"]) out.push_back(n["path"]);
    return out;
  };
  // These states stay as they are for the rest of the test, so b.md differs from its entry once it
  // is rewritten below.
  json known = json::object();
  for (const auto& n : run("list_notes").result()) known[n["path"].get<std::string>()] = n["state"];

  const json first = list({{"known", known}});
  EXPECT_EQ(paths(first), (std::vector<std::string>{"a.md", "b.md"})) << "both written within the last seconds";
  ASSERT_TRUE(first["cursor"].is_string());
  write_file(notes() / "b.md", "b, changed");
  // Only b.md is recorded. a.md is just as recent, yet it is not looked at, so the answer goes
  // from two notes to one.
  journal.record("b.md");
  const json since = list({{"known", known}, {"since", first["cursor"]}});
  EXPECT_EQ(paths(since), std::vector<std::string>{"b.md"});
  EXPECT_EQ(since["notes"][0]["content"], "b, changed");
  EXPECT_NE(since["cursor"], first["cursor"]);

  // A cursor the journal cannot answer for means the whole folder, as without one.
  journal.lose();
  // The call still succeeds: a.md comes back as a recent file and b.md as one that differs from
  // its known state.
  EXPECT_EQ(paths(list({{"known", known}, {"since", first["cursor"]}})), (std::vector<std::string>{"a.md", "b.md"}));
  // Without a journal there is no cursor, and `since` changes nothing.
  const json plain = run("list_notes", {{"known", known}, {"since", first["cursor"]}}).result();
  EXPECT_FALSE(plain.contains("cursor"));
  EXPECT_EQ(paths(plain), (std::vector<std::string>{"a.md", "b.md"}));
  // A page at a time, each taking up after the one before.
  const json page = list({{"known", json::object()}, {"limit", 1}});
  EXPECT_EQ(paths(page), std::vector<std::string>{"a.md"});
  // Counts beyond the limit: 2, though this page holds one note. `next` is the value to send as
  // `after`.
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(paths(list({{"known", json::object()}, {"limit", 1}, {"after", page["next"]}})),
            std::vector<std::string>{"b.md"});

  // With `partial`, only what the page changed itself is sent; the rest comes from the journal.
  const json base = list({{"known", known}});
  write_file(notes() / "a.md", "a, changed outside");
  journal.record("a.md");
  fs::remove(notes() / "b.md");
  journal.record("b.md");
  // `known` is empty, yet b.md is answered as vanished, because the journal has its path on record
  // and the file is gone.
  const json delta = list({{"known", json::object()}, {"since", base["cursor"]}, {"partial", true}});
  EXPECT_EQ(paths(delta), std::vector<std::string>{"a.md"});
  EXPECT_EQ(delta["vanished"], json({"b.md"}));
  EXPECT_TRUE(delta["cursor"].is_string());
  // When the journal cannot tell (notifications lost, a cursor of another run), the page is
  // told to send every state it holds.
  journal.lose();
  // The one key makes up the whole answer. With no `notes` and no `cursor` in it, a page cannot
  // take it for "nothing changed".
  const json stale = {{"stale", true}};
  const auto partial_since = [](const json& cursor) {
    return json{{"known", json::object()}, {"since", cursor}, {"partial", true}};
  };
  // Without `partial` a lost cursor falls back to the whole folder. Here the page has not sent the
  // states it holds, so there is nothing to compare a full listing with.
  EXPECT_EQ(list(partial_since(delta["cursor"])), stale);
  EXPECT_EQ(list(partial_since("another-run:1")), stale);
  EXPECT_EQ(run("list_notes", partial_since("x:1")).result(), stale) << "no journal at all";
  // Arguments that do not fit together are rejected with an error, unlike a cursor that is merely
  // out of date.
  EXPECT_EQ(rejection("list_notes", {{"known", json::object()}, {"partial", true}}),
            "list_notes: partial needs since and known");
  EXPECT_EQ(rejection("list_notes", {{"known", json::object()}, {"since", "x:1"}, {"partial", true}, {"limit", 5}}),
            "list_notes: partial answers come whole, without limit or after");
  // The type of `since` is checked even when there is no journal to use it with.
  EXPECT_EQ(rejection("list_notes", {{"known", known}, {"since", 3}}),
            "invalid value for key since of command list_notes: expected a string, got number 3");
}

// Theme names are matched with their case, so "dark" is taken and "Dark" is not.
TEST_F(Commands, WindowThemeFollowsTheAppAndRefusesOtherNames) {
  for (const char* theme : {"dark", "light", "system"})
    EXPECT_TRUE(run("set_window_theme", {{"theme", theme}}).ok) << theme;
  EXPECT_EQ(dialogs_.themes, (std::vector<AppTheme>{AppTheme::dark, AppTheme::light, AppTheme::system}));
  EXPECT_EQ(rejection("set_window_theme", {{"theme", "Dark"}}), "Unknown theme: Dark");
  EXPECT_EQ(rejection("set_window_theme"), "command set_window_theme missing required key theme");
  // Still the three from the loop: neither refused call reached the dialogs.
  EXPECT_EQ(dialogs_.themes.size(), 3u);
}

// Covers missing keys, wrong types, numbers out of range and unknown commands, comparing the full
// text because the UI receives it as the rejection.
TEST_F(Commands, RejectsBadArgumentsBeforeRunning) {
  const struct {
    const char* command;
    json args;
    // A number is quoted with its value, as in "got number 2.5"; a string is named only by its
    // kind, "got a string".
    std::string error;
  } cases[] = {
      {"write_note", {{"content", "x"}}, "command write_note missing required key path"},
      {"write_note", {{"path", "a.md"}}, "command write_note missing required key content"},
      {"delete_note", json::object(), "command delete_note missing required key path"},
      {"delete_note", nullptr, "command delete_note missing required key path"},
      {"rename_note", {{"from", "a.md"}}, "command rename_note missing required key to"},
      {"search_notes", {{"limit", 3}}, "command search_notes missing required key query"},
      {"write_note",
       {{"path", 5}, {"content", "x"}},
       "invalid value for key path of command write_note: expected a string, got number 5"},
      {"write_note",
       {{"path", "a.md"}, {"content", nullptr}},
       "invalid value for key content of command write_note: expected a string, got null"},
      {"search_notes",
       {{"query", "plan"}, {"limit", 2.5}},
       "invalid value for key limit of command search_notes: expected a whole number from 0 to 4294967295, got "
       "number 2.5"},
      {"search_notes",
       {{"query", "plan"}, {"limit", -1}},
       "invalid value for key limit of command search_notes: expected a whole number from 0 to 4294967295, got "
       "number -1"},
      {"search_notes",
       {{"query", "plan"}, {"limit", 4294967296ULL}},
       "invalid value for key limit of command search_notes: expected a whole number from 0 to 4294967295, got "
       "number 4294967296"},
      {"search_notes",
       {{"query", "plan"}, {"limit", "8"}},
       "invalid value for key limit of command search_notes: expected a whole number from 0 to 4294967295, got a "
       "string"},
      {"list_notes", json::array(), "command list_notes expects its arguments as a JSON object"},
      {"write_note",
       {{"path", "a.md"}, {"content", "x"}, {"exclusive", "yes"}},
       "invalid value for key exclusive of command write_note: expected a boolean, got a string"},
      {"write_note",
       {{"path", "a.md"}, {"content", "x"}, {"expected", {{"size", 1}}}},
       "invalid value for key expected of command write_note: a file state is {size: number, mtimeNs, ctimeNs, "
       "ino: decimal strings}"},
      {"List_Notes", json::object(), "Unknown command: List_Notes"},
      {"", json::object(), "Unknown command: "},
  };
  for (const auto& c : cases) EXPECT_EQ(rejection(c.command, c.args), c.error) << c.command << " " << c.args.dump();
  // The folder started out empty, so a write that ran despite a bad argument would show here.
  EXPECT_TRUE(fs::is_empty(notes()));
}

// A stand-in search server: the development form runs `node <KAVRO_MCP_PATH> <args>`, so a
// script there records what it was given and answers as the test tells it to.
class Search : public Commands {
 protected:
  // In the raw string the escapes reach Node untouched, so JavaScript turns them into characters.
  // slice(1) drops only Node's own path, which leaves the script's path first in the log. The log
  // is written before the mode is looked at, so failing runs leave one too.
  Search() {
    write_file(script_, R"(
const fs = require('fs');
const args = process.argv.slice(1);
fs.writeFileSync(process.env.STANDIN_LOG, JSON.stringify({args, embeddings: process.env.KAVRO_EMBEDDINGS}));
const mode = process.env.STANDIN_MODE || 'ok';
if (mode === 'ok') process.stdout.write('{"results":[{"path":"a.md","title":"A \u00e9"}]}\n');
if (mode === 'fail') { process.stderr.write('warming up\nindex: \u00e9rror one\r\n  \n\t\n'); process.exit(3); }
if (mode === 'silent') process.exit(1);
if (mode === 'binary') { process.stdout.write(Buffer.from([0x7b, 0xff, 0x7d])); }
)");
  }
  // Gives JSON null when there is no log to read.
  json last_call() { return json::parse(read_file(log_).value_or("null")); }

  // The order matters here as well: script_ and log_ are built from tools_, and the two variables
  // from them.
  TempDir tools_;
  fs::path script_ = tools_ / "server.js";
  fs::path log_ = tools_ / "log.json";
  ScopedEnv script_env_{"KAVRO_MCP_PATH", script_.string()};
  ScopedEnv log_env_{"STANDIN_LOG", log_.string()};
};

// A missing or null limit becomes 8, and others are brought into 1 to 25: 100 gives 25 and 0 gives
// 1. 3.0 passes as the whole number 3. Trimming also takes the wide space U+3000.
TEST_F(Search, PassesTrimmedQueryAndClampedLimitAndReturnsOutput) {
  const struct {
    json args;
    std::string query, limit;
  } cases[] = {
      {{{"query", "plan"}}, "plan", "8"},
      {{{"query", "plan"}, {"limit", nullptr}}, "plan", "8"},
      {{{"query", "  two words\u3000\n"}, {"limit", 100}}, "two words", "25"},
      {{{"query", "ab"}, {"limit", 0}}, "ab", "1"},
      {{{"query", "ab"}, {"limit", 25}}, "ab", "25"},
      {{{"query", "ab"}, {"limit", 4294967295ULL}}, "ab", "25"},
      {{{"query", "سل"}, {"limit", 3.0}}, "سل", "3"},
  };
  for (const auto& c : cases) {
    const CommandOutcome out = run("search_notes", c.args);
    ASSERT_TRUE(out.ok) << out.error;
    // The server's output is handed on as one string, final newline included, and is not parsed
    // into JSON.
    EXPECT_EQ(out.value, "{\"results\":[{\"path\":\"a.md\",\"title\":\"A \u00e9\"}]}\n");
    const json call = last_call();
    // In the development form the script comes first, then `search`, the folder, the query and the
    // limit as text.
    EXPECT_EQ(call["args"], json({script_.string(), "search", notes().string(), c.query, c.limit})) << c.args.dump();
    EXPECT_EQ(call["embeddings"], "local");
  }
}

// Length is counted in characters after trimming, not in bytes: the Arabic letter takes two bytes
// and the emoji four, yet each counts as one.
TEST_F(Search, ShortQueriesAreRejectedWithoutRunningTheServer) {
  for (const char* q : {"", "   ", " a ", "ب", " \u00a0ب\u2003", "\xf0\x9f\x93\x9d"})
    EXPECT_EQ(rejection("search_notes", {{"query", q}}), "Enter at least 2 characters to search.") << q;
  // The script logs before it does anything else, so a missing log shows it was not run.
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(Search, FailuresNameTheCause) {
  {
    ScopedEnv mode("STANDIN_MODE", "fail");
    // The error output ends in blank lines; the last line with text is chosen and loses its
    // carriage return.
    EXPECT_EQ(rejection("search_notes", {{"query", "plan"}}), "Search failed: index: \u00e9rror one");
  }
  {
    ScopedEnv mode("STANDIN_MODE", "silent");
    EXPECT_EQ(rejection("search_notes", {{"query", "plan"}}), "Search failed: unknown error");
  }
  {
    // This mode exits normally, so its output is a result. The byte 0xff is not valid UTF-8 and
    // becomes U+FFFD between the braces.
    ScopedEnv mode("STANDIN_MODE", "binary");
    const CommandOutcome out = run("search_notes", {{"query", "plan"}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, "{\uFFFD}");
  }
  // A program that cannot start: the packaged form pointing at nothing.
  const McpInvocation missing{(tools_ / "no-such-server").string(), {notes().string()}, {}};
  // A program that cannot be started gets its own wording, apart from the "Search failed" of one
  // that ran and exited with an error.
  auto r = search_notes(missing, "plan", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't run search: No such file or directory (os error 2)");
}

// Checks the built command line without starting it. The packaged form has no script path to keep
// in front, so `search` is the first argument.
TEST(SearchProcess, SearchGoesBeforeTheFolderInEitherForm) {
  const McpInvocation packaged{"/app/kavro-mcp", {"/n"}, {{"KAVRO_EMBEDDINGS", "local"}}};
  auto spec = search_process(packaged, "q q", 9);
  ASSERT_TRUE(spec.ok());
  EXPECT_EQ(spec->program, "/app/kavro-mcp");
  EXPECT_EQ(spec->args, (std::vector<std::string>{"search", "/n", "q q", "9"}));
  EXPECT_EQ(spec->env, (std::vector<std::pair<std::string, std::string>>{{"KAVRO_EMBEDDINGS", "local"}}));
  // With no folder argument and no limit, `search` still leads and the limit falls back to 8.
  spec = search_process(McpInvocation{"x", {}, {}}, "qq", std::nullopt);
  ASSERT_TRUE(spec.ok());
  EXPECT_EQ(spec->args, (std::vector<std::string>{"search", "qq", "8"}));
}

// The chosen line is trimmed and its invalid bytes are replaced; text with nothing but blank lines
// gives the fixed fallback.
TEST(LastErrorLine, SkipsBlankLinesFromTheEnd) {
  EXPECT_EQ(last_error_line("first\nsecond\r\n \r\n\n"), "second");
  EXPECT_EQ(last_error_line("  only  "), "only");
  EXPECT_EQ(last_error_line("bad \xff byte\n"), "bad \uFFFD byte");
  EXPECT_EQ(last_error_line(" \n\r\n"), "unknown error");
  EXPECT_EQ(last_error_line(""), "unknown error");
}

}  // namespace
}  // namespace kavro
