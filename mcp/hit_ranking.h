#pragma once
// Ranking a search's passages into hits: the order the hits come in, and which passage and
// line of a note a hit shows.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mcp/fts_tokenizer.h"

namespace kavro::mcp {

// A passage as FTS5 ranks it: a lower rank is better.
struct RankedPassage {
  double rank = 0;
  std::int64_t rowid = 0;
};

// Passages best first, equal ranks in rowid order, as ORDER BY would give them. Most searches
// fill their hits from the first few hundred passages, so only the first
// kSortedPerHit × `hits` are put in order up front; the rest only if the search gets that far.
class BestFirst {
 public:
  static constexpr std::size_t kSortedPerHit = 40;

  BestFirst(std::vector<RankedPassage> ranked, std::size_t hits);
  bool done() const { return next_ == ranked_.size(); }
  // How many next() has given.
  std::size_t taken() const { return next_; }
  const RankedPassage& next();

 private:
  std::vector<RankedPassage> ranked_;
  std::size_t sorted_ = 0;
  std::size_t next_ = 0;
};

// The query's words as the index folds them; the last one also matches as a prefix when the
// query ends in a word.
class QueryWords {
 public:
  QueryWords(std::vector<Token> words, bool last_is_prefix) : words_(std::move(words)), last_prefix_(last_is_prefix) {}
  std::size_t size() const { return words_.size(); }
  // Which word `token` is, the first of equals; -1 for none.
  int index_of(std::string_view token) const;

 private:
  std::vector<Token> words_;
  bool last_prefix_;
};

// How one passage's text meets the query.
struct PassageMatch {
  int words = 0;         // query words in its heading or body
  int body_words = 0;    // query words in its body
  int line_offset = 0;   // the body's line (from 0) holding the most query words, the first of equals
  int first_match = -1;  // byte offset in the body of that line's first match; -1 when none
};

// `heading` and `body` tokens as the index's tokenizer gives them for `body_text`.
PassageMatch match_passage(const QueryWords& query, const std::vector<Token>& heading, const std::vector<Token>& body,
                           std::string_view body_text);

// Whether passage `a` shows a note better than `b`: the most query words, then the most in its
// body, then the one the index ranked (a passage may rank by the note's title alone).
bool shows_better(const PassageMatch& a, bool a_ranked, const PassageMatch& b, bool b_ranked);

// The line a hit points at: the best line of its passage, or the heading when only the
// heading matched.
int hit_line(int passage_line, int heading_line, const PassageMatch& match);

}  // namespace kavro::mcp
