#pragma once
// The notes folder's git state, linking it to a remote, and choosing another folder.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/core/dialogs.h"
#include "host/core/process.h"
#include "notes_folder/result.h"

namespace kavro {

struct Workspace {
  std::string notes_dir;              // "notesDir": the folder text, unchanged
  bool is_repo = false;               // "isRepo": inside a git work tree
  std::optional<std::string> remote;  // "remote": origin's URL, trimmed; null when none or empty
  bool operator==(const Workspace&) const = default;
};

// {"notesDir": …, "isRepo": …, "remote": … or null}
void to_json(nlohmann::json& j, const Workspace& w);

// Runs git -C <folder> <args…> from PATH; nothing when git cannot be started.
std::optional<ProcessResult> git_ok(const std::string& folder, const std::vector<std::string>& args);

// Never fails: without git, or outside a repository, isRepo is false and remote null.
Workspace workspace_status(const std::string& folder);

// One of three summaries for the menu's dialogs.
std::string git_info(const std::string& folder);

// Makes the folder a repository if it is not inside one, points "origin" at the trimmed
// URL and reports the new status. Errors: "Please enter a repository URL.", a URL that
// would read as an option, "Couldn't run git", "git init failed: …", "Couldn't set remote: …".
Result<Workspace> connect_github(const std::string& folder, const std::string& url);

// The folder a picker answer names: a path as given, or the path of a file: URL whose
// host is empty or "localhost" (percent-decoded, invalid UTF-8 replaced). Nothing for
// any other URL, which counts as a cancel.
std::optional<std::string> folder_from_picker_answer(const std::string& answer);

// Shows the folder picker; on a choice stores it as the notes folder and reports its
// status. Nothing when cancelled (then nothing is stored); the save's error text otherwise.
Result<std::optional<Workspace>> pick_workspace(Dialogs& dialogs);

}  // namespace kavro
