#pragma once
// A guard run over a message before it is parsed: the JSON parser and printer recurse once per
// level of nesting, so unbounded nesting would exhaust the stack.
#include <string_view>

namespace kavro::mcp {

inline constexpr int kMaxJsonDepth = 64;

// True when arrays and objects in `text` nest deeper than `max_depth`. Brackets inside strings
// do not count; the text need not be valid JSON.
bool nests_deeper_than(std::string_view text, int max_depth);

}  // namespace kavro::mcp
