#pragma once
// Runs an outside program (git, the search server) and waits for it: no shell, no
// standard input, both outputs captured.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notes_folder/result.h"

namespace kavro {

struct ProcessSpec {
  std::string program;                                   // a path, or a name looked up on PATH
  std::vector<std::string> args;                         // passed as given, without argv[0]
  std::vector<std::pair<std::string, std::string>> env;  // added to (or overriding) ours
  std::optional<std::string> cwd;                        // working folder; ours when absent
};

struct ProcessResult {
  int exit_code = -1;  // the exit status; -1 when the program was killed by a signal
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string out;     // standard output, raw bytes
  std::string err;     // standard error, raw bytes
  bool success() const { return signal == 0 && exit_code == 0; }
};

// Starts the program and waits for it to end, reading both outputs at once so that a
// child filling one pipe never blocks. Fails only when the program cannot be started
// (not found, not executable, bad working folder), with the file error text.
Result<ProcessResult> run_process(const ProcessSpec& spec);

}  // namespace kavro
