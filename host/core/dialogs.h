#pragma once
// Native dialogs as the core sees them. The Linux shell implements this with GTK;
// tests use a stand-in that records what was shown.
#include <optional>
#include <string>

namespace kavro {

// The app's colour theme: light, dark, or the desktop's own.
enum class AppTheme { light, dark, system };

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

  // Lets the window's own menu bar and dialogs follow the app's theme. Returns at once; may
  // be called from any thread. Stand-ins without a window ignore it.
  virtual void follow_app_theme(AppTheme) {}
};

}  // namespace kavro
