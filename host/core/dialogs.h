#pragma once
// Native dialogs as the core sees them. The Linux shell implements this with GTK;
// tests use a stand-in that records what was shown.
#include <optional>
#include <string>

namespace kavro {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows an informational message with one OK button and returns at once.
  // May be called from any thread.
  virtual void show_message(const std::string& title, const std::string& message) = 0;

  // Shows the native picker for one folder (default title and start location) and
  // blocks the calling thread, which is never the window's event thread, until the
  // user answers. Returns what the picker answered: a local path, or a URL such as
  // "file:///home/a/Notes"; nothing when the user cancels.
  virtual std::optional<std::string> pick_folder() = 0;
};

}  // namespace kavro
