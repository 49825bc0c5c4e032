#include "host/core/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "host/core/settings.h"
#include "notes_folder/test_env.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using test_env::ScopedEnv;
using test_env::TempDir;

using test_env::read_file;
using test_env::write_file;

std::string real_git() {
  static const std::string path = [] {
    auto r = run_process({"sh", {"-c", "command -v git"}, {}, {}});
    return r && r->success() ? r->out.substr(0, r->out.find('\n')) : std::string("/usr/bin/git");
  }();
  return path;
}

void git(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-C", dir.string()});
  auto r = run_process({real_git(), args, {}, {}});
  ASSERT_TRUE(r.ok() && r->success()) << "git " << args[2] << ": " << (r.ok() ? r->err : r.error());
}

// Real git, shielded from the machine's own git configuration, behind a wrapper on PATH
// that logs each invocation so the tests can see which ones ran.
class Git : public ::testing::Test {
 protected:
  Git() {
    write_file(bin() / "git",
               "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + log_path().string() + "\"\nexec " + real_git() + " \"$@\"\n");
    ::chmod((bin() / "git").c_str(), 0755);
  }
  fs::path bin() const { return root_.path() / "bin"; }
  fs::path log_path() const { return root_.path() / "git.log"; }
  fs::path make_dir(const std::string& name) const {
    fs::create_directories(root_.path() / name);
    return root_.path() / name;
  }
  // The invocations logged since the last call, with the folder shown as F.
  std::vector<std::string> runs(const fs::path& folder) {
    std::vector<std::string> out;
    std::istringstream log(test_env::read_file(log_path()).value_or(""));
    fs::remove(log_path());
    const std::string prefix = "-C " + folder.string() + " ";
    for (std::string line; std::getline(log, line);) {
      if (line.rfind(prefix, 0) == 0) line = "F " + line.substr(prefix.size());
      out.push_back(line);
    }
    return out;
  }

  TempDir root_;
  ScopedEnv path_env_{"PATH", bin().string() + ":" + (::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin")};
  ScopedEnv git_global_{"GIT_CONFIG_GLOBAL", "/dev/null"};
  ScopedEnv git_system_{"GIT_CONFIG_NOSYSTEM", "1"};
  ScopedEnv git_ceiling_{"GIT_CEILING_DIRECTORIES", root_.path().string()};
  ScopedEnv git_dir_{"GIT_DIR", std::nullopt};
  ScopedEnv git_work_tree_{"GIT_WORK_TREE", std::nullopt};
  ScopedEnv home_env_{"HOME", (root_.path() / "home").string()};
  ScopedEnv notes_env_{"KAVRO_NOTES_DIR", std::nullopt};
};

TEST_F(Git, StatusAndSummaryOfEachKindOfFolder) {
  fs::path plain = make_dir("plain");
  fs::path bare = make_dir("repo-no-origin");
  git(bare, {"init", "-q"});
  fs::path linked = make_dir("linked");
  git(linked, {"init", "-q"});
  git(linked, {"config", "remote.origin.url", "  git@github.com:ana/notes.git \n"});
  fs::path nested = make_dir("linked/journal/2026");
  fs::path empty_url = make_dir("empty-url");
  git(empty_url, {"init", "-q"});
  git(empty_url, {"config", "remote.origin.url", ""});

  const std::string not_repo = "Git: not a repository yet (no version history or GitHub sync).";
  const std::string no_origin = "Git: a repository, but no 'origin' remote \u2014 not linked to GitHub yet.";
  const std::string connected = "Git: connected to\ngit@github.com:ana/notes.git";
  struct Case {
    fs::path folder;
    bool is_repo;
    std::optional<std::string> remote;
    std::string info;
  };
  std::vector<Case> cases = {
      {plain, false, std::nullopt, not_repo},
      {root_.path() / "missing", false, std::nullopt, not_repo},
      {bare, true, std::nullopt, no_origin},
      {linked, true, "git@github.com:ana/notes.git", connected},
      {nested, true, "git@github.com:ana/notes.git", connected},
      {empty_url, true, std::nullopt, no_origin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    Workspace w = workspace_status(c.folder.string());
    EXPECT_EQ(w, (Workspace{c.folder.string(), c.is_repo, c.remote}));
    EXPECT_EQ(git_info(c.folder.string()), c.info);
  }

  // An empty folder text is not the host's working folder, even inside a repository.
  fs::path cwd = fs::current_path();
  fs::current_path(linked);
  EXPECT_EQ(workspace_status(""), (Workspace{"", false, std::nullopt}));
  EXPECT_FALSE(connect_github("", "https://example.com/a.git").ok());
  fs::current_path(cwd);
  EXPECT_EQ(workspace_status(linked.string()).remote, "git@github.com:ana/notes.git");

  // Without git every folder reads as no repository, and linking cannot start.
  ScopedEnv no_git("PATH", make_dir("empty-bin").string());
  EXPECT_EQ(workspace_status(linked.string()), (Workspace{linked.string(), false, std::nullopt}));
  EXPECT_EQ(git_info(linked.string()), not_repo);
  auto r = connect_github(linked.string(), "https://example.com/a.git");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't run git");
}

TEST_F(Git, WorkspaceJsonShape) {
  EXPECT_EQ(nlohmann::json(Workspace{"/n", true, "u"}).dump(), R"({"isRepo":true,"notesDir":"/n","remote":"u"})");
  EXPECT_EQ(nlohmann::json(Workspace{"/n", false, std::nullopt}).dump(),
            R"({"isRepo":false,"notesDir":"/n","remote":null})");
}

TEST_F(Git, LinkingAFolderThatIsNoRepositoryInitsThenAdds) {
  fs::path notes = make_dir("notes");
  auto r = connect_github(notes.string(), "  \thttps://github.com/ana/notes.git \n");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (Workspace{notes.string(), true, "https://github.com/ana/notes.git"}));
  EXPECT_EQ(runs(notes), (std::vector<std::string>{
                             "F rev-parse --is-inside-work-tree",
                             "F init",
                             "F remote set-url -- origin https://github.com/ana/notes.git",
                             "F remote add -- origin https://github.com/ana/notes.git",
                             "F rev-parse --is-inside-work-tree",
                             "F remote get-url origin",
                         }));
  EXPECT_TRUE(fs::is_directory(notes / ".git"));
}

TEST_F(Git, ExistingOriginIsOnlySetAgain) {
  fs::path notes = make_dir("notes");
  git(notes, {"init", "-q"});
  git(notes, {"remote", "add", "origin", "https://github.com/ana/old.git"});
  fs::remove(log_path());
  auto r = connect_github(notes.string(), "git@github.com:ana/new.git");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->remote, "git@github.com:ana/new.git");
  EXPECT_EQ(runs(notes), (std::vector<std::string>{
                             "F rev-parse --is-inside-work-tree",
                             "F remote set-url -- origin git@github.com:ana/new.git",
                             "F rev-parse --is-inside-work-tree",
                             "F remote get-url origin",
                         }));
}

TEST_F(Git, FolderInsideAnotherRepositoryLinksThatRepository) {
  fs::path outer = make_dir("outer");
  git(outer, {"init", "-q"});
  fs::path notes = make_dir("outer/notes");
  auto r = connect_github(notes.string(), "https://github.com/ana/outer.git");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (Workspace{notes.string(), true, "https://github.com/ana/outer.git"}));
  EXPECT_FALSE(fs::exists(notes / ".git"));
  EXPECT_EQ(workspace_status(outer.string()).remote, "https://github.com/ana/outer.git");
}

TEST_F(Git, LinkingRejections) {
  fs::path notes = make_dir("notes");
  // Blank addresses and addresses git would read as an option never reach git.
  for (std::string url : {"", "  \t\n", "\u3000"}) {
    auto r = connect_github(notes.string(), url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Please enter a repository URL.");
  }
  for (std::string url : {"--upload-pack=touch /tmp/x", " -q", "-"}) {
    auto r = connect_github(notes.string(), url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "A repository URL can't begin with \"-\".");
  }
  EXPECT_EQ(runs(notes), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(notes / ".git"));

  fs::path missing = root_.path() / "missing";
  auto r = connect_github(missing.string(), "https://github.com/ana/notes.git");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "git init failed: fatal: cannot change to '" + missing.string() + "': No such file or directory\n");
}

TEST_F(Git, AddFailureAfterSetUrlFailureCarriesGitsText) {
  // git itself rarely refuses both; a stand-in shows the text is passed through as is.
  write_file(bin() / "git",
             "#!/bin/sh\ncase \"$3 $4\" in\n"
             "  'rev-parse --is-inside-work-tree') exit 0;;\n"
             "  'remote set-url') echo \"error: No such remote 'origin'\" >&2; exit 2;;\n"
             "  'remote add') printf 'fatal: bad \\377 config\\n' >&2; exit 128;;\n"
             "esac\nexit 1\n");
  auto r = connect_github(make_dir("notes").string(), "https://github.com/ana/notes.git");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't set remote: fatal: bad \uFFFD config\n");
}

TEST(PickerAnswer, PathsAndFileUrls) {
  struct Case {
    std::string answer;
    std::optional<std::string> folder;
  };
  std::vector<Case> cases = {
      {"/home/ana/Notes", "/home/ana/Notes"},
      {"/home/ana/caf\xE9", "/home/ana/caf\uFFFD"},
      {"file:///home/ana/My%20Notes", "/home/ana/My Notes"},
      {"file://localhost/home/ana/%D9%85%D9%84%D8%A7%D8%AD%D8%B8%D8%A7%D8%AA", "/home/ana/ملاحظات"},
      {"FILE://LocalHost/srv/notes", "/srv/notes"},
      {"file:/srv/notes", "/srv/notes"},
      {"file:///srv/a%2", "/srv/a%2"},
      {"file:///srv/bad%FFname", "/srv/bad\uFFFDname"},
      {"file:///srv/notes?x=1#top", "/srv/notes"},
      {"file://nas/share/notes", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file://", std::nullopt},
      {"https://example.com/notes", std::nullopt},
      {"smb://nas/share", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_from_picker_answer(c.answer), c.folder) << c.answer;
}

class StandInDialogs : public Dialogs {
 public:
  explicit StandInDialogs(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  void show_message(const std::string& title, const std::string& message) override {
    messages.push_back(title + ": " + message);
  }
  std::optional<std::string> pick_folder() override {
    ++picks;
    return answer_;
  }
  int picks = 0;
  std::vector<std::string> messages;

 private:
  std::optional<std::string> answer_;
};

TEST_F(Git, PickingAFolderStoresItAndReportsItsStatus) {
  fs::path chosen = make_dir("chosen notes");
  git(chosen, {"init", "-q"});
  ASSERT_TRUE(save_notes_dir(root_.path() / "before").ok());
  const auto settings_before = read_file(*settings_path());
  ASSERT_TRUE(settings_before.has_value());

  for (std::optional<std::string> cancel : {std::optional<std::string>(), std::optional<std::string>("file://nas/x")}) {
    StandInDialogs dialogs(cancel);
    auto r = pick_workspace(dialogs);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), std::nullopt);
    EXPECT_EQ(dialogs.picks, 1);
    EXPECT_EQ(read_file(*settings_path()), settings_before);
  }

  StandInDialogs dialogs("file://" + root_.path().string() + "/chosen%20notes");
  auto r = pick_workspace(dialogs);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), (Workspace{chosen.string(), true, std::nullopt}));
  EXPECT_EQ(load_notes_dir(), chosen);
  EXPECT_TRUE(dialogs.messages.empty());

  ScopedEnv no_home("HOME", std::nullopt);
  StandInDialogs picks_chosen(chosen.string());
  auto failed = pick_workspace(picks_chosen);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Could not find your home folder");
}

}  // namespace
}  // namespace kavro
