#include "host/core/menu_actions.h"

#include <string>
#include <thread>

#include "host/core/ai_clients.h"
#include "host/core/mcp_config.h"
#include "host/core/settings.h"
#include "host/core/workspace.h"

namespace kavro {
namespace {

constexpr MenuItem kItems[] = {
    {"folder_info", "Notes Folder\u2026", false},
    {"choose_folder", "Change Notes Folder\u2026", false},
    {"connect_claude", "Connect Notes to Claude Desktop\u2026", true},
    {"connect_cursor", "Connect Notes to Cursor\u2026", false},
    {"connect_windsurf", "Connect Notes to Windsurf\u2026", false},
    {"connect_gemini", "Connect Notes to Gemini CLI\u2026", false},
    {"connect_lmstudio", "Connect Notes to LM Studio\u2026", false},
    {"connect_vscode", "Connect Notes to VS Code\u2026", false},
    {"connect_claude_code", "Connect Notes to Claude Code\u2026", false},
};

struct Client {
  std::string_view id;
  std::string_view client;
  std::string_view display_name;
};

constexpr Client kClients[] = {
    {"connect_claude", "claude", "Claude Desktop"},        {"connect_cursor", "cursor", "Cursor"},
    {"connect_windsurf", "windsurf", "Windsurf"},          {"connect_gemini", "gemini", "Gemini CLI"},
    {"connect_lmstudio", "lmstudio", "LM Studio"},         {"connect_vscode", "vscode", "VS Code"},
    {"connect_claude_code", "claude-code", "Claude Code"},
};

// Dialogs that cannot be shown are not the action's failure.
void show(Dialogs& dialogs, const std::string& title, const std::string& message) {
  try {
    dialogs.show_message(title, message);
  } catch (...) {
  }
}

}  // namespace

std::span<const MenuItem> menu_items() { return kItems; }

void show_folder_info(Dialogs& dialogs) {
  std::string folder = load_notes_dir().string();
  show(dialogs, "Kavro \u2014 Notes folder", "Syncing notes from:\n" + folder + "\n\n" + git_info(folder));
}

void choose_folder(Dialogs& dialogs) {
  std::optional<std::string> answer = dialogs.pick_folder();
  if (!answer) return;
  std::optional<std::string> folder = folder_from_picker_answer(*answer);
  if (!folder) return;
  if (Result<void> saved = save_notes_dir(*folder); !saved) {
    show(dialogs, "Couldn't save", saved.error());
    return;
  }
  show(dialogs, "Notes folder set",
       "Now syncing:\n" + *folder + "\n\n" + git_info(*folder) +
           "\n\nUse Kavro \u25B8 Connect\u2026 to point your AI at this folder.");
}

void handle_connect(Dialogs& dialogs, std::string_view client, std::string_view display_name) {
  std::string folder = load_notes_dir().string();
  Result<std::string> written = write_mcp_config(client, folder);
  if (!written) {
    show(dialogs, "Couldn't connect", written.error());
    return;
  }
  std::string name(display_name);
  const AiClient* known = find_ai_client(client);
  if (known && known->setup == ClientSetup::kCommand) {
    // Such a client keeps its own files; what was done is the command it ran.
    show(dialogs, "Connected to " + name,
         "Added Kavro to " + name + " with its own command:\n" + written.value() + "\n\nNotes folder:\n" + folder +
             "\n\nRestart " + name + ", then ask it about your notes.");
    return;
  }
  show(dialogs, "Connected to " + name,
       "Added Kavro to " + name + "'s MCP config.\n\nNotes folder:\n" + folder + "\n\nConfig:\n" + written.value() +
           "\n\nRestart " + name + " (fully quit and reopen), then ask it about your notes. If " + name +
           " isn't installed yet, install it first \u2014 the config is already in place.");
}

bool handle_menu_event(std::string_view id, Dialogs& dialogs) {
  if (id == "folder_info") {
    show_folder_info(dialogs);
    return true;
  }
  if (id == "choose_folder") {
    // The picker answers on this thread; the window's thread must stay free to show it.
    std::thread([&dialogs] {
      try {
        choose_folder(dialogs);
      } catch (...) {
        // Nothing may escape a detached thread; the user simply sees no answer.
      }
    }).detach();
    return true;
  }
  for (const Client& c : kClients) {
    if (id == c.id) {
      handle_connect(dialogs, c.client, c.display_name);
      return true;
    }
  }
  return false;
}

}  // namespace kavro
