/*
 * Cuts a passage down to a short piece around its first match. The text becomes a list of
 * characters, with the marks dropped and white space collapsed, and the window is worked out as
 * positions in that list, so cuts fall between characters and lengths count characters, not bytes.
 */
#include "mcp/snippet.h"

#include <algorithm>
#include <vector>

#include "mcp/text_chars.h"

namespace kavro::mcp {
namespace {

// How far a cut looks for a space to start at, in characters.
constexpr std::size_t kWordSnapChars = 20;

}  // namespace

std::string make_snippet(std::string_view marked) {
  std::vector<std::string_view> chars;
  std::size_t first_match = std::string::npos;
  bool pending_space = false;
  for (std::string_view ch : chars_of(marked)) {
    if (ch.size() == 1 && (ch[0] == kMatchMark || ch[0] == kMatchEndMark)) {
      // A held-back space is pushed before the next character, so the match then begins one place
      // further on.
      if (ch[0] == kMatchMark && first_match == std::string::npos) first_match = chars.size() + (pending_space ? 1 : 0);
      continue;
    }
    if (is_white(ch)) {
      pending_space = !chars.empty();
      continue;
    }
    if (pending_space) chars.push_back(" ");
    pending_space = false;
    chars.push_back(ch);
  }
  auto join = [&](std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) out.append(chars[k]);
    return out;
  };
  if (chars.size() <= kSnippetChars) return join(0, chars.size());
  // A mark after trailing white space lands past the list: "a " and then a mark gives 2 for a size
  // of 1.
  std::size_t anchor = first_match == std::string::npos ? 0 : std::min(first_match, chars.size());
  std::size_t start = anchor > kSnippetLead ? anchor - kSnippetLead : 0;
  if (start + kSnippetChars > chars.size()) start = chars.size() - kSnippetChars;
  if (start > 0) {
    std::size_t k = start;
    while (k < anchor && k < start + kWordSnapChars && chars[k] != " ") ++k;
    if (k < anchor && chars[k] == " ") start = k + 1;
  }
  std::size_t budget = kSnippetChars - (start > 0 ? 1 : 0);
  std::size_t end = std::min(chars.size(), start + budget);
  if (end < chars.size()) {
    --end;  // room for the closing "…"
    // Looks back for a space, but only over about half the budget, so a long unbroken run still
    // fills the snippet.
    std::size_t k = end;
    while (k > start + budget / 2 && chars[k] != " ") --k;
    if (chars[k] == " ") end = k;
  }
  std::string out = start > 0 ? "…" : "";
  out += join(start, end);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (end < chars.size()) out += "…";
  return out;
}

}  // namespace kavro::mcp
