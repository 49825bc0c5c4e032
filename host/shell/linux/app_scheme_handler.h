#pragma once
// Serves kavro://localhost/… from the UI files embedded in the executable.
#include <webkit2/webkit2.h>

#include "host/core/dropped_files.h"
#include "host/core/embedded_assets.h"

namespace kavro {

// Registers the scheme on `context` and marks it secure, so the page is a secure context
// (storage estimate, Web Crypto, clipboard). `assets` must outlive the context, and so must
// `dropped`, the files dropped on the window that it serves back (none when null).
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets, DroppedFiles* dropped = nullptr);

}  // namespace kavro
