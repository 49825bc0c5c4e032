#pragma once
// The short piece of a passage that a search hit shows.
#include <cstddef>
#include <string>
#include <string_view>

namespace kavro::mcp {

// Longest snippet, in characters, "…" included.
constexpr std::size_t kSnippetChars = 200;
// Characters kept before the first match when a passage is cut.
constexpr std::size_t kSnippetLead = 60;
// Put before the first match in a passage's text given to make_snippet().
constexpr char kMatchMark = '\x01';
// Kept for the end of a match; like kMatchMark, never shown.
constexpr char kMatchEndMark = '\x02';

// The passage around its first match (marked with kMatchMark): white space collapsed, at most
// kSnippetChars, "…" where cut, the cuts moved to a word boundary where one is near.
std::string make_snippet(std::string_view marked);

}  // namespace kavro::mcp
