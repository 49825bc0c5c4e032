#pragma once
// Serves kavro://localhost/… from the UI files embedded in the executable.
#include <webkit2/webkit2.h>

#include "host/core/embedded_assets.h"

namespace kavro {

// Registers the scheme on `context` and marks it secure, so the page is a secure context
// (storage estimate, Web Crypto, clipboard). `assets` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace kavro
