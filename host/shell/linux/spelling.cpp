#include "host/shell/linux/spelling.h"

#include <string>
#include <vector>

#include "host/core/spell_languages.h"

namespace kavro {

void check_spelling_in_user_languages(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
  const std::vector<std::string> languages = spell_languages(names);
  std::vector<const char*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace kavro
