#pragma once
// Spell checking in the page's editable text, with the system's dictionaries in the user's
// languages; the page itself decides where (its editor checks prose, never code).
#include <webkit2/webkit2.h>

namespace kavro {

void check_spelling_in_user_languages(WebKitWebContext* context);

}  // namespace kavro
