#pragma once
// How a note's text becomes searchable pieces: its display title and its passages.
#include <string>
#include <string_view>
#include <vector>

namespace kavro::mcp {

// Frontmatter `title:` or the first non-empty line with Markdown markers stripped, at most 48
// characters plus "…", "Untitled" when nothing is left.
std::string display_title(std::string_view text);

struct Passage {
  int line = 1;         // 1-based line where the passage starts
  std::string heading;  // nearest heading above, "" when none
  // The passage's text. Line k of it (from 0) is line `line` + k of the note: lines left out
  // inside it stay as empty lines.
  std::string body;
  int heading_line = 0;  // line of `heading`, 0 when none
};

// Splits at ATX headings and at blank lines; fenced code is never split at a "#" line. Short
// paragraphs of one section are packed into one passage; a heading with no text under it still
// yields a passage, so every heading can be found.
std::vector<Passage> split_passages(std::string_view text);

}  // namespace kavro::mcp
