// The real kavro-mcp binary as a black box: a fresh folder, a clean environment, its streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "mcp/test_support.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Outcome {
  int status = -1;
  std::string out, err;
  std::string last_err_line() const {
    std::string e = err;
    while (!e.empty() && e.back() == '\n') e.pop_back();
    std::size_t cut = e.rfind('\n');
    return cut == std::string::npos ? e : e.substr(cut + 1);
  }
};

// One JSON value per line of a server's output; a stray byte fails the parse.
std::vector<json> lines_of(const std::string& out) {
  std::vector<json> values;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "unterminated line";
    if (end == std::string::npos) break;
    values.push_back(json::parse(out.substr(start, end - start)));
    start = end + 1;
  }
  return values;
}

class Binary : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path home = dir.path() / "home";
  fs::path notes = dir.path() / "notes";

  static fs::path binary() {
    const char* bin = std::getenv("KAVRO_TEST_BIN");
    return fs::path(bin ? bin : "build/bin") / "kavro-mcp";
  }

  Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    return run_in(dir.path(), args, input);
  }

  // Runs with its streams kept in files below `streams`.
  Outcome run_in(const fs::path& streams, const std::vector<std::string>& args, const std::string& input = "") {
    fs::create_directories(home);
    fs::path in = streams / "stdin", out = streams / "stdout", err = streams / "stderr";
    write_file(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string bin = binary().string();
    std::vector<std::string> argv_s = {bin};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home_var = "HOME=" + home.string();
    std::vector<char*> envp = {home_var.data(), const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    pid_t pid;
    Outcome r;
    if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }

  std::string context(const std::vector<std::string>& args, const Outcome& r) {
    std::string listing;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.path(), ec); it != fs::recursive_directory_iterator(); ++it)
      listing += "  " + it->path().lexically_relative(dir.path()).string() + "\n";
    std::string cmd = "kavro-mcp";
    for (const std::string& a : args) cmd += " '" + a + "'";
    return cmd + "\nstatus " + std::to_string(r.status) + "\nstdout: " + r.out + "\nstderr: " + r.err + "\nfiles:\n" +
           listing;
  }
};

TEST_F(Binary, SearchPrintsOneResultObjectAndKeepsItsIndexBelowTheDataFolder) {
  write_file(notes / "trips" / "lisbon.md", "# Lisbon\n\nTram 28 and the castle.");
  std::vector<std::string> args = {"search", notes.string(), "tram", "5"};
  Outcome r = run(args);
  ASSERT_EQ(r.status, 0) << context(args, r);
  ASSERT_EQ(r.out.back(), '\n');
  json out = json::parse(r.out);  // one object and nothing else
  ASSERT_EQ(out.size(), 1u) << context(args, r);
  const json& hit = out.at("results").at(0);
  std::set<std::string> keys;
  for (const auto& [k, v] : hit.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"path", "line", "title", "heading", "snippet", "score"}));
  EXPECT_EQ(hit["path"], "trips/lisbon.md");
  EXPECT_EQ(hit["title"], "Lisbon");
  EXPECT_EQ(hit["heading"], "Lisbon");
  EXPECT_EQ(hit["line"], 3);
  EXPECT_TRUE(hit["score"].is_number());
  fs::path search_dir = home / ".local/share/kavro/search";
  ASSERT_TRUE(fs::is_directory(search_dir)) << context(args, r);
  EXPECT_EQ(std::distance(fs::directory_iterator(search_dir), fs::directory_iterator()), 1) << context(args, r);
  // Nothing of the index is written into the notes folder.
  std::set<std::string> in_notes;
  for (auto& e : fs::recursive_directory_iterator(notes)) in_notes.insert(e.path().lexically_relative(notes).string());
  EXPECT_EQ(in_notes, (std::set<std::string>{"trips", "trips/lisbon.md"}));
}

TEST_F(Binary, SearchesRunningAtOnceShareOneIndexSafely) {
  for (int i = 0; i < 200; ++i)
    write_file(notes / ("folder" + std::to_string(i % 7)) / ("n" + std::to_string(i) + ".md"),
               "# Note " + std::to_string(i) + "\n\nshared words and number" + std::to_string(i));
  // Several first runs race to build the index while a note changes under them.
  std::vector<std::thread> runs;
  std::vector<Outcome> outcomes(6);
  for (std::size_t k = 0; k < outcomes.size(); ++k)
    runs.emplace_back([&, k] {
      TempDir own;  // each run needs its own stream files
      outcomes[k] = run_in(own.path(), {"search", notes.string(), k % 2 ? "number17" : "shared", "25"});
    });
  write_file(notes / "late.md", "number17 arrives late");
  for (std::thread& t : runs) t.join();
  for (const Outcome& r : outcomes) {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(json::parse(r.out).at("results").empty());
  }
  Outcome after = run({"search", notes.string(), "number17", "25"});
  ASSERT_EQ(after.status, 0) << after.err;
  std::set<std::string> paths;
  json parsed = json::parse(after.out);
  for (const json& hit : parsed["results"]) paths.insert(hit["path"]);
  EXPECT_TRUE(paths.count("late.md") && paths.count("folder3/n17.md")) << after.out;
}

// Each search is a process of its own, which knows the index is current only from the listing
// the last one left: what changed since in a settled folder shows in the very next one.
TEST_F(Binary, EachSearchSeesTheChangesMadeSinceTheLast) {
  for (int n = 0; n < 6; ++n) write_file(notes / "many" / ("n" + std::to_string(n) + ".md"), "# N\n\nalpha one");
  write_file(notes / "few/one.md", "# One\n\nbravo two");
  for (const auto& e : fs::recursive_directory_iterator(notes)) testing::age(e.path());
  testing::age(notes);
  auto paths = [&](const std::string& query) {
    std::vector<std::string> args = {"search", notes.string(), query, "25"};
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << context(args, r);
    std::set<std::string> found;
    if (r.status != 0) return found;
    json out = json::parse(r.out);
    for (const json& hit : out.at("results")) found.insert(hit.at("path").get<std::string>());
    return found;
  };
  ASSERT_EQ(paths("alpha").size(), 6u);
  ASSERT_EQ(paths("bravo"), std::set<std::string>{"few/one.md"});

  // As cp -p leaves it: rewritten in place, the same size and modification time.
  auto stamp = fs::last_write_time(notes / "few/one.md");
  write_file(notes / "few/one.md", "# One\n\ndelta two");
  fs::last_write_time(notes / "few/one.md", stamp);
  EXPECT_EQ(paths("bravo"), std::set<std::string>{});
  EXPECT_EQ(paths("delta"), std::set<std::string>{"few/one.md"});

  write_file(notes / "many/new.md", "# New\n\necho");
  EXPECT_EQ(paths("echo"), std::set<std::string>{"many/new.md"});
  fs::rename(notes / "many/n1.md", notes / "few/moved.md");
  fs::remove(notes / "many/n2.md");
  EXPECT_EQ(paths("alpha"),
            (std::set<std::string>{"many/n0.md", "many/n3.md", "many/n4.md", "many/n5.md", "few/moved.md"}));
}

// The program links its own copy of the Unicode rules the tests link as a library: Arabic
// marks, an accent written as a mark of its own and words inside a run of Chinese behave the
// same through it.
TEST_F(Binary, SearchAppliesTheUnicodeRulesOfTheIndex) {
  write_file(notes / "ar.md",
             "# \xd9\x83\xd8\xaa\xd8\xa7\xd8\xa8\n\n\xd9\x83\xd9\x8e\xd8\xaa\xd9\x8e\xd8\xa8\xd9\x8e "
             "\xd8\xa7\xd9\x84\xd8\xaf\xd8\xb1\xd8\xb3");
  write_file(
      notes / "zh.md",
      "# Notes\n\n\xe6\x88\x91\xe4\xbb\xac\xe5\xad\xa6\xe4\xb9\xa0\xe4\xb8\xad\xe6\x96\x87\xe5\xbe\x88\xe5\xa5\xbd");
  write_file(notes / "en.md", "# Stream\n\nThe cafe\xcc\x81 opens early.");  // the accent as a mark of its own
  struct Case {
    const char* query;
    const char* path;
  } cases[] = {
      {"\xd9\x83\xd8\xaa\xd8\xa8", "ar.md"},  // the bare form of a word written with marks
      {"\xe4\xb8\xad\xe6\x96\x87", "zh.md"},  // two characters inside a longer run
      {"Cafe", "en.md"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"search", notes.string(), c.query, "5"};
    Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << context(args, r);
    json out = json::parse(r.out);
    const json& results = out.at("results");
    ASSERT_EQ(results.size(), 1u) << context(args, r);
    EXPECT_EQ(results.at(0).at("path"), c.path) << c.query;
  }
}

TEST_F(Binary, SearchFailuresEndStderrWithOneSentenceAndPrintNothing) {
  write_file(notes / "a.md", "alpha");
  struct Case {
    std::vector<std::string> args;
    std::string last_line;
  } cases[] = {
      {{"search", (dir.path() / "missing").string(), "alpha", "5"},
       "The notes folder " + (dir.path() / "missing").string() + " doesn't exist."},
      {{"search", notes.string(), "alpha", "0"}, "The limit must be a whole number from 1 to 25."},
      {{"search", notes.string(), "alpha", "26"}, "The limit must be a whole number from 1 to 25."},
      {{"search", notes.string(), "alpha", "5x"}, "The limit must be a whole number from 1 to 25."},
      {{"search", notes.string(), " a ", "5"}, "Enter at least 2 characters to search."},
      {{"search", notes.string(), "ب", "5"}, "Enter at least 2 characters to search."},
      {{}, "Usage: kavro-mcp <notes folder> to serve MCP, or kavro-mcp search <notes folder> <query> <limit>."},
      // The folder forgotten: "5" is not taken for a folder to serve.
      {{"search", "milk", "5"},
       "search needs the notes folder, the query and the limit. Usage: kavro-mcp <notes folder> to serve MCP, or "
       "kavro-mcp search <notes folder> <query> <limit>."},
      {{"search", notes.string(), "alpha", "5", "extra"},
       "search needs the notes folder, the query and the limit. Usage: kavro-mcp <notes folder> to serve MCP, or "
       "kavro-mcp search <notes folder> <query> <limit>."},
      {{"--verbose", notes.string()},
       "Unknown option --verbose. Usage: kavro-mcp <notes folder> to serve MCP, or kavro-mcp search <notes folder> "
       "<query> <limit>."},
      {{"a", "b", notes.string()},
       "Usage: kavro-mcp <notes folder> to serve MCP, or kavro-mcp search <notes folder> <query> <limit>."},
      // Serving a folder that is not there fails at once, not at the first tool call.
      {{(dir.path() / "missing").string()},
       "The notes folder " + (dir.path() / "missing").string() + " doesn't exist."},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_NE(r.status, 0) << context(c.args, r);
    EXPECT_EQ(r.out, "") << context(c.args, r);
    EXPECT_EQ(r.last_err_line(), c.last_line) << context(c.args, r);
  }
}

TEST_F(Binary, AnIndexThatCannotBeCreatedIsReported) {
  write_file(notes / "a.md", "alpha");
  write_file(home / ".local/share/kavro", "a file where the folder should be");
  std::vector<std::string> args = {"search", notes.string(), "alpha", "5"};
  Outcome r = run(args);
  EXPECT_NE(r.status, 0) << context(args, r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.last_err_line().rfind("The search index can't be created in ", 0), 0u) << context(args, r);
}

TEST_F(Binary, ServerModePutsOnlyProtocolMessagesOnStdout) {
  write_file(notes / "a.md", "# A\n\nalpha");
  std::string input =
      std::string(
          R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})") +
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      "not json at all\n" +
      std::string("\xff\xfe\x00\x01\n", 5) +
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_notes","arguments":{"query":"alpha"}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"read_note","arguments":{"path":"a.md"}}})";
  std::vector<std::string> args = {notes.string()};
  Outcome r = run(args, input);
  ASSERT_EQ(r.status, 0) << context(args, r);
  std::vector<json> replies = lines_of(r.out);
  ASSERT_EQ(replies.size(), 5u) << context(args, r);
  // Requests are answered side by side, so replies come in any order.
  std::map<int, json> by_id;
  int parse_errors = 0;
  for (const json& reply : replies) {
    if (reply["id"].is_null())
      parse_errors += reply["error"]["code"] == -32700;
    else
      by_id[reply["id"].get<int>()] = reply;
  }
  EXPECT_EQ(parse_errors, 2);
  EXPECT_EQ(by_id[1]["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(by_id[2]["result"]["structuredContent"]["results"][0]["path"], "a.md");
  EXPECT_EQ(by_id[3]["result"]["content"][0]["text"], "# A\n\nalpha");
}

TEST_F(Binary, ACancelledSearchGetsNoAnswerAndPingsDoNotWaitBehindIt) {
  // Enough notes that the first search, which builds the index, takes a while.
  for (int i = 0; i < 3000; ++i)
    write_file(notes / ("f" + std::to_string(i % 30)) / ("n" + std::to_string(i) + ".md"),
               "# Note " + std::to_string(i) + "\n\ncommon words and marker" + std::to_string(i));
  auto call = [](int id, const std::string& query) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", "search_notes"}, {"arguments", {{"query", query}}}}}}
               .dump() +
           "\n";
  };
  std::string many_words;
  for (int i = 0; i < 40; ++i) many_words += "word" + std::to_string(i) + " ";
  std::string input =
      std::string(
          R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})") +
      "\n" + call(2, "common") + R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})" +
      "\n" + R"({"jsonrpc":"2.0","id":3,"method":"ping"})" + "\n" + call(4, "marker17 common") +
      // The query bound: a pasted page is refused at once.
      call(5, many_words);
  std::vector<std::string> args = {notes.string()};
  Outcome r = run(args, input);
  ASSERT_EQ(r.status, 0) << context(args, r);
  std::vector<json> replies = lines_of(r.out);
  std::vector<int> order;
  std::map<int, json> by_id;
  for (const json& reply : replies) {
    order.push_back(reply["id"].get<int>());
    by_id[order.back()] = reply;
  }
  EXPECT_FALSE(by_id.count(2)) << "the cancelled search was answered";
  ASSERT_TRUE(by_id.count(3) && by_id.count(4)) << r.out;
  EXPECT_LT(std::find(order.begin(), order.end(), 3) - order.begin(),
            std::find(order.begin(), order.end(), 4) - order.begin())
      << "the ping waited behind a search";
  EXPECT_EQ(by_id[4]["result"]["structuredContent"]["results"][0]["path"], "f17/n17.md");
  EXPECT_EQ(by_id[5]["result"]["isError"], true);
  EXPECT_EQ(by_id[5]["result"]["content"][0]["text"],
            "The query is too long: use at most 32 words and 1,000 characters.");
}

}  // namespace
}  // namespace kavro::mcp
