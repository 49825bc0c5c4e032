#include "host/core/spell_languages.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

using Names = std::vector<std::string>;

TEST(SpellLanguages, TakesTheUsersLanguagesInOrder) {
  const struct {
    Names locale;
    Names expected;
  } cases[] = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
      {{"ar_EG.UTF-8@latin", "ar_EG", "ar", "en_GB", "en", "C"}, {"ar_EG", "ar", "en_GB", "en"}},
      {{"C.UTF-8", "C"}, {"en_US"}},
      {{"POSIX"}, {"en_US"}},
      {{}, {"en_US"}},
      {{"fil_PH", "x", "EN_us", "en_USA"}, {"fil_PH"}},
  };
  for (const auto& c : cases) EXPECT_EQ(spell_languages(c.locale), c.expected) << ::testing::PrintToString(c.locale);
}

}  // namespace
}  // namespace kavro
