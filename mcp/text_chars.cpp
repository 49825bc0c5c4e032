/*
 * Splits UTF-8 text into code points with ICU's U8_NEXT and classifies them. The pieces are views
 * into the caller's text, which must outlive them; an ill-formed sequence decodes to a negative
 * value, which counts neither as a word character nor as white space.
 */
#include "mcp/text_chars.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kavro::mcp {

std::vector<std::string_view> chars_of(std::string_view text) {
  std::vector<std::string_view> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int n = static_cast<int>(text.size()), i = 0;
  while (i < n) {
    int start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

UChar32 code_point(std::string_view ch) {
  UChar32 c;
  int i = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(ch.data()), i, static_cast<int>(ch.size()), c);
  return c;
}

bool is_word_char(UChar32 c) { return c >= 0 && (u_isalnum(c) || u_charType(c) == U_PRIVATE_USE_CHAR); }

bool is_white(std::string_view ch) {
  // A single byte is ASCII or ill-formed, so it needs no decoding.
  if (ch.size() == 1) return ch[0] == ' ' || (ch[0] >= '\t' && ch[0] <= '\r');
  UChar32 c = code_point(ch);
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace kavro::mcp
