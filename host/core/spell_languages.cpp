#include "host/core/spell_languages.h"

#include <algorithm>
#include <cctype>

namespace kavro {
namespace {

// "ll" or "lll", optionally "_CC": what a dictionary is named by.
bool is_language_tag(const std::string& s) {
  const auto under = s.find('_');
  const std::string lang = s.substr(0, under);
  if (lang.size() < 2 || lang.size() > 3) return false;
  if (!std::all_of(lang.begin(), lang.end(), [](unsigned char c) { return std::islower(c); })) return false;
  if (under == std::string::npos) return true;
  const std::string region = s.substr(under + 1);
  return region.size() == 2 &&
         std::all_of(region.begin(), region.end(), [](unsigned char c) { return std::isupper(c); });
}

}  // namespace

std::vector<std::string> spell_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> tags;
  for (std::string name : locale_names) {
    // Encoding (".UTF-8") and modifier ("@euro") are not part of a dictionary's name.
    name = name.substr(0, name.find_first_of(".@"));
    if (!is_language_tag(name) || std::find(tags.begin(), tags.end(), name) != tags.end()) continue;
    tags.push_back(name);
  }
  if (tags.empty()) tags.push_back("en_US");
  return tags;
}

}  // namespace kavro
