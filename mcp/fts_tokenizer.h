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
