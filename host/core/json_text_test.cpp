/*
 * Holds the hand-written JSON writer to the output of nlohmann's dump(), byte for byte, and pins
 * what it makes of a byte that is not UTF-8.
 */
#include "host/core/json_text.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

TEST(JsonText, ListingMatchesTheGeneralWriterByteForByte) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::vector<NoteFile> notes = {
      {"plain", "plain.md", std::nullopt, "# Plain\n\ntext"},
      {"quo\"te", "a/quo\"te.md", "a", "back\\slash \"quoted\" / slash"},
      {"ctl", "b/c/ctl.md", "b/c", controls + "\x7f end"},
      {"مرحبا", "مرحبا.md", std::nullopt, "שלום ✍️ \u2028 line \u2029 para 😀"},
      {"empty", "empty.md", std::nullopt, ""},
  };
  EXPECT_EQ(encode_note_files(notes), to_json(notes).dump());
  EXPECT_EQ(encode_note_files({}), "[]");
}

TEST(JsonText, InvalidUtf8BecomesReplacementCharacters) {
  std::string out;
  // The literal is split because \xff followed directly by b would be read as one longer hex
  // escape.
  append_json_string(out,
                     "a\xff"
                     "b");
  EXPECT_EQ(out,
            "\"a\xEF\xBF\xBD"
            "b\"");
}

}  // namespace
}  // namespace kavro
