#pragma once

namespace kavro {
// Builds the desktop application and runs its event loop; returns the exit status.
int run();
}  // namespace kavro
