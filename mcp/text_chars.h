#pragma once
// Character-level views of UTF-8 text, shared by query parsing and snippet cutting.
#include <unicode/umachine.h>

#include <string_view>
#include <vector>

namespace kavro::mcp {

// Code points of `text`, each as its bytes, so text is cut without splitting a character. An
// ill-formed sequence is one piece of its own.
std::vector<std::string_view> chars_of(std::string_view text);

// The code point one piece of chars_of() holds; negative when ill-formed.
UChar32 code_point(std::string_view ch);

// Letters, digits and private-use characters: what the index's tokenizer keeps.
bool is_word_char(UChar32 c);

// Unicode white space.
bool is_white(std::string_view ch);

}  // namespace kavro::mcp
