#include "mcp/hit_ranking.h"

#include <algorithm>
#include <tuple>

namespace kavro::mcp {
namespace {

bool better(const RankedPassage& a, const RankedPassage& b) {
  return a.rank != b.rank ? a.rank < b.rank : a.rowid < b.rowid;
}

}  // namespace

BestFirst::BestFirst(std::vector<RankedPassage> ranked, std::size_t hits) : ranked_(std::move(ranked)) {
  sorted_ = std::min(ranked_.size(), hits * kSortedPerHit);
  std::partial_sort(ranked_.begin(), ranked_.begin() + static_cast<long>(sorted_), ranked_.end(), better);
}

const RankedPassage& BestFirst::next() {
  if (next_ == sorted_) {
    std::sort(ranked_.begin() + static_cast<long>(next_), ranked_.end(), better);
    sorted_ = ranked_.size();
  }
  return ranked_[next_++];
}

int QueryWords::index_of(std::string_view token) const {
  for (std::size_t k = 0; k < words_.size(); ++k) {
    const std::string& word = words_[k].text;
    if (token == word) return static_cast<int>(k);
    if (last_prefix_ && k + 1 == words_.size() && token.substr(0, word.size()) == word) return static_cast<int>(k);
  }
  return -1;
}

PassageMatch match_passage(const QueryWords& query, const std::vector<Token>& heading, const std::vector<Token>& body,
                           std::string_view body_text) {
  std::vector<bool> found(query.size(), false), in_body(query.size(), false), on_line(query.size(), false);
  for (const Token& t : heading)
    if (int k = query.index_of(t.text); k >= 0) found[static_cast<std::size_t>(k)] = true;
  PassageMatch match;
  int line_offset = 0, line_start = 0, line_count = 0, top_count = 0;
  auto close_line = [&] {
    if (line_count > top_count) {
      top_count = line_count;
      match.line_offset = line_offset;
      match.first_match = line_start;
    }
    std::fill(on_line.begin(), on_line.end(), false);
    line_count = 0;
  };
  std::size_t scanned = 0;
  int line_of_scan = 0;
  for (const Token& t : body) {
    int k = query.index_of(t.text);
    if (k < 0) continue;
    int before = line_of_scan;
    for (; scanned < static_cast<std::size_t>(t.start) && scanned < body_text.size(); ++scanned)
      if (body_text[scanned] == '\n') ++line_of_scan;
    if (line_of_scan != before) close_line();
    if (line_count == 0) {
      line_offset = line_of_scan;
      line_start = t.start;
    }
    auto word = static_cast<std::size_t>(k);
    found[word] = in_body[word] = true;
    if (!on_line[word]) {
      on_line[word] = true;
      ++line_count;
    }
  }
  close_line();
  match.words = static_cast<int>(std::count(found.begin(), found.end(), true));
  match.body_words = static_cast<int>(std::count(in_body.begin(), in_body.end(), true));
  return match;
}

bool shows_better(const PassageMatch& a, bool a_ranked, const PassageMatch& b, bool b_ranked) {
  return std::tie(a.words, a.body_words, a_ranked) > std::tie(b.words, b.body_words, b_ranked);
}

int hit_line(int passage_line, int heading_line, const PassageMatch& match) {
  if (match.first_match < 0 && heading_line > 0) return heading_line;
  return passage_line + match.line_offset;
}

}  // namespace kavro::mcp
