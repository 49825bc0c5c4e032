#pragma once
// The page's alert, confirm and prompt as dialogs of the window, titled with the app's name
// rather than WebKit's "JavaScript - <address>".
#include <webkit2/webkit2.h>

#include <functional>

#include "host/shell/linux/gobject.h"

namespace kavro {

// Connects to `view`'s "script-dialog"; `parent` gives the window the dialogs belong to.
gtk::Signal show_script_dialogs_as_gtk(WebKitWebView* view, const char* title, std::function<GtkWindow*()> parent);

}  // namespace kavro
