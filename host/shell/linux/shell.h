#pragma once
// What the start-up step hands to the pieces it installs (menu, watcher, shortcut).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "host/core/dialogs.h"
#include "host/core/events.h"

namespace kavro {

struct ShellContext {
  GtkApplication* app;
  GtkWindow* window;  // the one window, "main"
  WebKitWebView* view;
  // Safe from any thread; a thread may keep a share, emits after the window closed are dropped.
  std::shared_ptr<EventSink> events;
  Dialogs& dialogs;
};

}  // namespace kavro
