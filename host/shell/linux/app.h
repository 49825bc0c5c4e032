#pragma once

namespace kavro {
// Builds the desktop application with its one window and runs the event loop until the user
// quits. Returns the process's exit status: 0 on a normal quit, 101 on a fatal start-up failure.
int run();
}  // namespace kavro
