#pragma once
// Native dialogs: GtkMessageDialog for messages, GtkFileChooserNative for the folder picker.
#include <gtk/gtk.h>

#include "host/core/dialogs.h"

namespace kavro {

class GtkDialogs final : public Dialogs {
 public:
  // `parent` may be null; dialogs are then not attached to a window.
  explicit GtkDialogs(GtkWindow* parent);
  void set_parent(GtkWindow* parent);

  void show_message(const std::string& title, const std::string& message) override;
  std::optional<std::string> pick_folder() override;
  // gtk-application-prefer-dark-theme for light and dark; "system" puts the desktop's back.
  void follow_app_theme(AppTheme theme) override;

 private:
  GtkWindow* parent_;                         // main thread only; cleared when the window goes away
  std::optional<bool> desktop_prefers_dark_;  // main thread only; read before the first change
};

}  // namespace kavro
