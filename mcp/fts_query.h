#pragma once
// A user's query as the index reads it: words and "quoted phrases", each passed to FTS5 quoted,
// so punctuation in a query is text and never query syntax.
#include <string>
#include <string_view>
#include <vector>

namespace kavro::mcp {

// One unit of a query: a word (split at white space) or a "quoted phrase".
struct QueryTerm {
  std::string text;
  bool phrase = false;
  bool operator==(const QueryTerm&) const = default;
};

// The terms of a query. A double quote opens a phrase only when another closes it; terms
// without a letter or digit are dropped, as the tokenizer would find nothing in them.
std::vector<QueryTerm> query_terms(std::string_view query);

// Whether the query's last word also matches as a prefix.
bool last_is_prefix(std::string_view query);

// The FTS5 expression for a user's query: each word quoted, the last one a prefix. With
// `any_word`, notes holding any one of the words, or any piece of a word between its
// punctuation. Empty when the query holds no word.
std::string fts_expression(std::string_view query, bool any_word);

}  // namespace kavro::mcp
