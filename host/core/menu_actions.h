#pragma once
// The menu's own actions: where the notes live, moving them, and connecting AI clients.
// Each answers with an informational dialog; none reports to the page.
#include <span>
#include <string_view>

#include "host/core/dialogs.h"

namespace kavro {

struct MenuItem {
  std::string_view id;
  const char* title;
  bool separator_before;
};

// The plain items of the "Kavro" menu, in order ("Notes Folder…" first); Quit follows them.
std::span<const MenuItem> menu_items();

// "Notes Folder…": the folder and its git summary. Runs git on the calling thread.
void show_folder_info(Dialogs& dialogs);

// "Change Notes Folder…": picks a folder, stores it and says so. Blocks on the picker, so it
// must run off the window's thread. A cancel shows and saves nothing.
void choose_folder(Dialogs& dialogs);

// "Connect Notes to …": writes the client's MCP configuration for the notes folder.
void handle_connect(Dialogs& dialogs, std::string_view client, std::string_view display_name);

// The menu event handler: runs the item's action; choose_folder on a thread of its own.
// Returns false, doing nothing, for an identifier that is not one of the menu's.
bool handle_menu_event(std::string_view id, Dialogs& dialogs);

}  // namespace kavro
