#include "host/core/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace kavro {
namespace {

namespace fs = std::filesystem;

ProcessResult run_ok(const ProcessSpec& spec) {
  auto r = run_process(spec);
  EXPECT_TRUE(r.ok()) << spec.program << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : ProcessResult{};
}

ProcessSpec shell(std::string script, std::vector<std::string> extra = {}) {
  ProcessSpec spec{"sh", {"-c", std::move(script), "sh"}, {}, {}};
  spec.args.insert(spec.args.end(), extra.begin(), extra.end());
  return spec;
}

// A runner that drains one pipe before the other deadlocks once the child fills the
// other pipe's buffer; both orders and sizes well past a pipe buffer catch that.
TEST(RunProcess, LargeOutputOnBothStreamsInEitherOrder) {
  const std::string big = "head -c 3000000 /dev/zero | tr '\\0' ";
  for (std::string script : {big + "o; " + big + "e >&2", big + "e >&2; " + big + "o"}) {
    ProcessResult r = run_ok(shell(script));
    EXPECT_TRUE(r.success()) << script;
    EXPECT_EQ(r.out, std::string(3000000, 'o')) << script;
    EXPECT_EQ(r.err, std::string(3000000, 'e')) << script;
  }
}

TEST(RunProcess, ArgumentsReachTheProgramUntouched) {
  std::vector<std::string> args = {"two words", "", "$HOME", "'q'\"", "*", "-n", "a;b|c", "العربية"};
  ProcessResult r = run_ok(shell("for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done", args));
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(r.out, expected);
}

TEST(RunProcess, EnvironmentAdditionsWorkingFolderAndClosedInput) {
  fs::path dir = fs::temp_directory_path() / ("kavro-process-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::setenv("KAVRO_PROCESS_TEST_KEPT", "kept", 1);
  ::setenv("KAVRO_PROCESS_TEST_OVERRIDE", "old", 1);
  ProcessSpec spec = shell(
      "printf '%s|%s|%s|%s\\n' \"$KAVRO_PROCESS_TEST_KEPT\" \"$KAVRO_PROCESS_TEST_OVERRIDE\" \"$KAVRO_NEW\" \"$(pwd)\";"
      "readlink /proc/self/fd/0; cat");
  spec.env = {{"KAVRO_PROCESS_TEST_OVERRIDE", "new"}, {"KAVRO_NEW", "x=y"}};
  spec.cwd = dir.string();
  ProcessResult r = run_ok(spec);
  EXPECT_EQ(r.out, "kept|new|x=y|" + fs::canonical(dir).string() + "\n/dev/null\n");
  ::unsetenv("KAVRO_PROCESS_TEST_KEPT");
  ::unsetenv("KAVRO_PROCESS_TEST_OVERRIDE");
  fs::remove_all(dir);
}

// Commands run on several threads at once: the pipes of a run in progress, or any
// descriptor the host opened without close-on-exec, must not reach another child, where
// they would keep a reader waiting for end of file.
TEST(RunProcess, ChildrenInheritOnlyTheirThreeStreams) {
  int opened = ::open("/dev/null", O_RDONLY);
  int stray = ::fcntl(opened, F_DUPFD, 100);  // without close-on-exec
  ::close(opened);
  ASSERT_GE(stray, 100);
  auto slow = std::async(std::launch::async, [] { return run_process(shell("sleep 1")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // 3 is the folder ls opens to list itself.
  EXPECT_EQ(run_ok({"ls", {"/proc/self/fd"}, {}, {}}).out, "0\n1\n2\n3\n");
  ::close(stray);
  EXPECT_TRUE(slow.get().ok());
}

TEST(RunProcess, ReportsExitStatusAndSignal) {
  ProcessResult failed = run_ok(shell("echo oops >&2; exit 3"));
  EXPECT_FALSE(failed.success());
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.err, "oops\n");

  ProcessResult killed = run_ok(shell("kill -TERM $$"));
  EXPECT_FALSE(killed.success());
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(RunProcess, FailureToStartIsTheFileErrorText) {
  fs::path dir = fs::temp_directory_path() / ("kavro-process-start-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path not_exec = dir / "script";
  std::ofstream(not_exec) << "#!/bin/sh\necho hi\n";
  ::chmod(not_exec.c_str(), 0644);

  struct Case {
    ProcessSpec spec;
    std::string error;
  };
  std::vector<Case> cases = {
      {{"kavro-no-such-program", {}, {}, {}}, "No such file or directory (os error 2)"},
      {{(dir / "missing").string(), {}, {}, {}}, "No such file or directory (os error 2)"},
      {{not_exec.string(), {}, {}, {}}, "Permission denied (os error 13)"},
      {{"sh", {"-c", "true"}, {}, (dir / "missing").string()}, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = run_process(c.spec);
    ASSERT_FALSE(r.ok()) << c.spec.program;
    EXPECT_EQ(r.error(), c.error) << c.spec.program;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kavro
