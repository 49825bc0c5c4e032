/*
 * Turns a user's query into an FTS5 expression. The query is first cut into words and phrases,
 * which are then quoted and joined, with a star after the last word where it may match as a
 * prefix. The prefix test reads the same terms, so it agrees with the expression.
 */
#include "mcp/fts_query.h"

#include "mcp/text_chars.h"

namespace kavro::mcp {
namespace {

// The pieces of a word between its punctuation: "title:stream" is "title" and "stream".
std::vector<std::string> word_pieces(std::string_view word) {
  // Starting with one empty piece keeps back() valid. In "a::b" the first colon opens a new piece
  // and the second finds it still empty, so no blank piece arises between them.
  std::vector<std::string> pieces(1);
  for (std::string_view ch : chars_of(word)) {
    if (is_word_char(code_point(ch)))
      pieces.back().append(ch);
    else if (!pieces.back().empty())
      pieces.emplace_back();
  }
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

bool ends_in_word_char(std::string_view word) {
  std::vector<std::string_view> chars = chars_of(word);
  return !chars.empty() && is_word_char(code_point(chars.back()));
}

void append_quoted(std::string& expr, std::string_view text) {
  expr += '"';
  for (char c : text) {
    if (c == '"') expr += '"';
    expr += c;
  }
  expr += '"';
}

}  // namespace

std::vector<QueryTerm> query_terms(std::string_view query) {
  std::vector<std::string_view> chars = chars_of(query);
  std::vector<QueryTerm> terms;
  QueryTerm term;
  bool has_word_char = false;
  // Ends the current term, keeping it only if it held a word character, and resets the state for
  // the next.
  auto close = [&] {
    if (has_word_char) terms.push_back(term);
    term = QueryTerm{};
    has_word_char = false;
  };
  for (std::size_t k = 0; k < chars.size(); ++k) {
    std::string_view ch = chars[k];
    if (ch == "\"") {
      std::size_t end = k + 1;
      while (end < chars.size() && chars[end] != "\"") ++end;
      // With no closing quote, control falls through and the quote joins the word: "open only"
      // with just its first quote gives "open, quote included, and only.
      if (end < chars.size()) {
        close();
        for (std::size_t j = k + 1; j < end; ++j) {
          term.text.append(chars[j]);
          has_word_char = has_word_char || is_word_char(code_point(chars[j]));
        }
        term.phrase = true;
        close();
        k = end;
        continue;
      }
    }
    if (is_white(ch)) {
      close();
      continue;
    }
    has_word_char = has_word_char || is_word_char(code_point(ch));
    term.text.append(ch);
  }
  close();
  return terms;
}

// Dropped terms don't count as last: for "milk —" the answer is true, because milk ends the list.
bool last_is_prefix(std::string_view query) {
  std::vector<QueryTerm> terms = query_terms(query);
  return !terms.empty() && !terms.back().phrase && ends_in_word_char(terms.back().text);
}

std::string fts_expression(std::string_view query, bool any_word) {
  std::vector<QueryTerm> terms = query_terms(query);
  std::string expr;
  auto add = [&](std::string_view text, bool prefix) {
    // FTS5 reads a plain space between quoted strings as AND.
    if (!expr.empty()) expr += any_word ? " OR " : " ";
    append_quoted(expr, text);
    if (prefix) expr += '*';
  };
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const QueryTerm& t = terms[k];
    bool last = k + 1 == terms.size();
    if (t.phrase) {
      add(t.text, false);
    } else if (!any_word) {
      // Quoted, punctuation is text, never syntax; a word ending in punctuation (C++) is no prefix.
      add(t.text, last && ends_in_word_char(t.text));
    } else {
      std::vector<std::string> pieces = word_pieces(t.text);
      // The whole word's ending is tested, since a piece always ends in a word character: "plan:"
      // gives "plan" without a star.
      for (std::size_t p = 0; p < pieces.size(); ++p)
        add(pieces[p], last && p + 1 == pieces.size() && ends_in_word_char(t.text));
    }
  }
  return expr;
}

}  // namespace kavro::mcp
