#pragma once
// Which dictionaries the editor's spell checking asks for: the user's languages, in order.
#include <string>
#include <vector>

namespace kavro {

// From the locale names the system lists (most wanted first, as g_get_language_names gives
// them: "de_DE.UTF-8", "de_DE", "de", "C"), the language tags a dictionary is named by
// ("de_DE", then "de"), without encodings or duplicates. English when none is left (the C
// locale), so spelling is never silently off.
std::vector<std::string> spell_languages(const std::vector<std::string>& locale_names);

}  // namespace kavro
