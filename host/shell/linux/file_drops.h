#pragma once
// Files dropped on the window are remembered, so the page can read back the images among
// them (WebKitGTK gives it only their addresses).
#include <webkit2/webkit2.h>

#include "host/core/dropped_files.h"
#include "host/shell/linux/gobject.h"

namespace kavro {

// Connects to `view`'s drops; `dropped` must outlive the connection. Main thread only.
gtk::Signal remember_dropped_files(WebKitWebView* view, DroppedFiles& dropped);

}  // namespace kavro
