#pragma once
// The few Unicode operations the host needs, on UTF-8 text.
#include <cstddef>
#include <string>
#include <string_view>

namespace kavro {

bool is_valid_utf8(std::string_view bytes);

// Each ill-formed sequence (maximal subpart) becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Full (context-sensitive, language-neutral) lower-casing; input must be valid UTF-8.
std::string to_lower_full(std::string_view utf8);

// Removes Unicode White_Space from both ends.
std::string_view trim_white_space(std::string_view utf8);

// Number of code points.
std::size_t count_chars(std::string_view utf8);

}  // namespace kavro
