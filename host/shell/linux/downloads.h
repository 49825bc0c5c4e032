#pragma once
// Files the page hands out (exports, backups) are saved where the user says, through the
// native save dialog; cancelling it cancels the download.
#include <webkit2/webkit2.h>

#include <functional>

#include "host/shell/linux/gobject.h"

namespace kavro {

// Connects to `context`; `parent` gives the window the dialog belongs to (or null).
gtk::Signal save_downloads_where_asked(WebKitWebContext* context, std::function<GtkWindow*()> parent);

}  // namespace kavro
