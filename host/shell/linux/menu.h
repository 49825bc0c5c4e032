#pragma once
// The window's menu bar: "Kavro" (the host's four actions and Quit) and "Edit".
#include "host/shell/linux/shell.h"

namespace kavro {

// Puts the menu bar above the window's content. The Edit items act on the web view through
// its editing commands; none of them is bound to a key, so the page keeps Ctrl+Z, Ctrl+C
// and the rest. Main thread only; `ctx.dialogs` must outlive the window.
void install_menu(const ShellContext& ctx);

}  // namespace kavro
