#pragma once
// The tokenizer the index uses: unicode61 with its arguments, run over the text with
// non-spacing marks removed, so Arabic harakat, Hebrew points and combining accents neither
// split a word nor stop it from matching its bare form.
#include <sqlite3.h>

namespace kavro::mcp {

// Registers "kavro_marks" on this connection, declared as
// tokenize = 'kavro_marks unicode61 remove_diacritics 2', and the ranking function
// kavro_rank(table, column weights…): BM25 without length normalisation, lower is better.
// Returns an SQLite result code.
int register_mark_tokenizer(sqlite3* db);

// A phrase's rarity when `hits` of the table's `rows` rows hold it, and its part of a row's
// score given its weighted count there.
double phrase_rarity(long long rows, long long hits);
double phrase_part(double rarity, double weighted_count);

// Bound (sqlite3_bind_pointer, type kRankLaterType) as kavro_rank's last argument, a query of one
// phrase is ranked once its rows are counted: kavro_rank answers the phrase's weighted count in
// each row and records the table's row count in `rows`, the caller counts the rows the query
// gives, which are the rows holding the phrase, and scores them with the two functions above.
// That spares a second pass over the phrase's matches, which for a prefix costs as much as the
// query. `rows` stays -1 when the query has more phrases and kavro_rank ranked as usual.
struct RankLater {
  long long rows = -1;
};
inline constexpr const char* kRankLaterType = "kavro_rank_later";

}  // namespace kavro::mcp

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::mcp {

struct Token {
  std::string text;  // folded as the index stores it
  int start = 0;     // byte range in the original text
  int end = 0;
};

// The index's tokenizer outside a query, to find matches in a passage's text.
class TextTokenizer {
 public:
  // `db` must have the tokenizer registered; empty when it cannot be made.
  static std::unique_ptr<TextTokenizer> create(sqlite3* db);
  ~TextTokenizer();
  TextTokenizer(const TextTokenizer&) = delete;
  TextTokenizer& operator=(const TextTokenizer&) = delete;

  std::vector<Token> tokens(std::string_view text, bool query) const;

 private:
  TextTokenizer() = default;
  fts5_tokenizer api_{};
  Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace kavro::mcp
