#include "mcp/fts_tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace kavro::mcp {
namespace {

struct MarkTokenizer {
  fts5_tokenizer inner{};
  Fts5Tokenizer* inner_instance = nullptr;
};

bool is_dropped(UChar32 c) {
  // Tatweel only stretches Arabic letters; it is never part of a word's spelling.
  return c == 0x0640 || u_charType(c) == U_NON_SPACING_MARK;
}

struct Remap {
  void* ctx;
  int (*token)(void*, int, const char*, int, int, int);
  const std::vector<int>* offsets;  // stripped byte offset -> original byte offset
};

int remap_token(void* p, int tflags, const char* token, int n, int start, int end) {
  auto* r = static_cast<Remap*>(p);
  return r->token(r->ctx, tflags, token, n, (*r->offsets)[start], (*r->offsets)[end]);
}

int create(void* user, const char** args, int nargs, Fts5Tokenizer** out) {
  auto* api = static_cast<fts5_api*>(user);
  const char* inner_name = nargs > 0 ? args[0] : "unicode61";
  void* inner_user = nullptr;
  auto* t = new (std::nothrow) MarkTokenizer;
  if (!t) return SQLITE_NOMEM;
  int rc = api->xFindTokenizer(api, inner_name, &inner_user, &t->inner);
  if (rc == SQLITE_OK)
    rc = t->inner.xCreate(inner_user, nargs > 0 ? args + 1 : nullptr, nargs > 0 ? nargs - 1 : 0, &t->inner_instance);
  if (rc != SQLITE_OK) {
    delete t;
    return rc;
  }
  *out = reinterpret_cast<Fts5Tokenizer*>(t);
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer* p) {
  auto* t = reinterpret_cast<MarkTokenizer*>(p);
  if (t->inner_instance) t->inner.xDelete(t->inner_instance);
  delete t;
}

// Chinese and Japanese run words together without spaces, and Korean attaches particles to
// them, so unicode61 would make one token of a whole run. Such runs are indexed by character
// and by overlapping pair (the pair at the same position as its first character); a query
// asks for the pairs in order, so a word is found inside any run that holds it.
bool is_cjk(UChar32 c) {
  UErrorCode err = U_ZERO_ERROR;
  UScriptCode script = uscript_getScript(c, &err);
  return U_SUCCESS(err) && (script == USCRIPT_HAN || script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA ||
                            script == USCRIPT_HANGUL);
}

struct CjkSplit {
  void* ctx;
  int (*token)(void*, int, const char*, int, int, int);
  const char* text;  // the text the inner tokenizer reads; token offsets are into it
  int length;
  bool query;
};

int split_cjk(void* p, int tflags, const char* tok, int n, int start, int end) {
  auto* split = static_cast<CjkSplit*>(p);
  const auto* t = reinterpret_cast<const uint8_t*>(tok);
  // These scripts start at U+1100, whose characters lead with 0xE1 or above in UTF-8: most
  // tokens are passed on without a look at their characters.
  bool any = false;
  for (int i = 0; i < n && !any; ++i) any = t[i] >= 0xE1;
  for (int i = 0; i < n && any;) {
    UChar32 c;
    U8_NEXT(t, i, n, c);
    if (c >= 0 && is_cjk(c)) break;
    if (i >= n) any = false;
  }
  if (!any) return split->token(split->ctx, tflags, tok, n, start, end);

  // Characters of the folded token, each with its span in the text: folding maps one
  // character to one, so the two are walked side by side.
  struct Char {
    int from, to;            // in the token
    int text_from, text_to;  // in the text
    bool cjk;
  };
  std::vector<Char> chars;
  const auto* s = reinterpret_cast<const uint8_t*>(split->text);
  int at = start;
  for (int i = 0; i < n;) {
    int from = i;
    UChar32 c;
    U8_NEXT(t, i, n, c);
    int text_from = at;
    if (at < end) U8_FWD_1(s, at, end);
    chars.push_back({from, i, text_from, at, c >= 0 && is_cjk(c)});
  }
  if (at != end) return split->token(split->ctx, tflags, tok, n, start, end);  // not one to one: keep it whole

  auto emit = [&](int flags, std::size_t a, std::size_t b) {
    return split->token(split->ctx, flags, tok + chars[a].from, chars[b].to - chars[a].from, chars[a].text_from,
                        chars[b].text_to);
  };
  int rc = SQLITE_OK;
  for (std::size_t k = 0; k < chars.size() && rc == SQLITE_OK;) {
    std::size_t run_end = k;
    while (run_end < chars.size() && chars[run_end].cjk == chars[k].cjk) ++run_end;
    if (!chars[k].cjk || run_end - k == 1) {
      rc = emit(tflags, k, run_end - 1);
    } else if (split->query) {
      for (std::size_t c = k; c + 1 < run_end && rc == SQLITE_OK; ++c) rc = emit(tflags, c, c + 1);
    } else {
      for (std::size_t c = k; c < run_end && rc == SQLITE_OK; ++c) {
        rc = emit(tflags, c, c);
        if (rc == SQLITE_OK && c + 1 < run_end) rc = emit(FTS5_TOKEN_COLOCATED, c, c + 1);
      }
    }
    k = run_end;
  }
  return rc;
}

int tokenize(Fts5Tokenizer* p, void* ctx, int flags, const char* text, int n,
             int (*token)(void*, int, const char*, int, int, int)) {
  auto* t = reinterpret_cast<MarkTokenizer*>(p);
  bool query = flags & FTS5_TOKENIZE_QUERY;
  // Every mark and the tatweel start with a byte of 0xCC or above; most text has none.
  bool any = false;
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0xCC) {
      any = true;
      break;
    }
  if (!any) {
    CjkSplit split{ctx, token, text, n, query};
    return t->inner.xTokenize(t->inner_instance, &split, flags, text, n, split_cjk);
  }

  std::string stripped;
  std::vector<int> offsets;
  stripped.reserve(n);
  offsets.reserve(n + 1);
  int i = 0;
  while (i < n) {
    int start = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text), i, n, c);
    if (c >= 0 && is_dropped(c)) continue;
    for (int k = start; k < i; ++k) {
      stripped += text[k];
      offsets.push_back(k);
    }
  }
  offsets.push_back(n);
  Remap remap{ctx, token, &offsets};
  CjkSplit split{&remap, remap_token, stripped.data(), static_cast<int>(stripped.size()), query};
  return t->inner.xTokenize(t->inner_instance, &split, flags, stripped.data(), static_cast<int>(stripped.size()),
                            split_cjk);
}

fts5_tokenizer kMarkTokenizer{create, destroy, tokenize};

// BM25 without length normalisation: passages are packed to a bounded size, and leaving the
// row's length out spares one lookup per matching row, most of what ranking costs.
struct RankData {
  std::vector<double> idf;
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* hits) {
  ++*static_cast<sqlite3_int64*>(hits);
  return SQLITE_OK;
}

constexpr double kSaturation = 1.2;  // BM25's k1

void rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval, sqlite3_value** vals) {
  RankLater* later =
      nval > 0 ? static_cast<RankLater*>(sqlite3_value_pointer(vals[nval - 1], kRankLaterType)) : nullptr;
  if (later) --nval;
  if (later && api->xPhraseCount(fts) != 1) later = nullptr;
  auto* data = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
  if (!data) {
    data = new (std::nothrow) RankData;
    if (!data) return sqlite3_result_error_nomem(ctx);
    sqlite3_int64 rows = 0;
    api->xRowCount(fts, &rows);
    if (later) {
      later->rows = rows;
    } else {
      for (int p = 0, n = api->xPhraseCount(fts); p < n; ++p) {
        sqlite3_int64 hits = 0;
        api->xQueryPhrase(fts, p, &hits, count_row);
        data->idf.push_back(phrase_rarity(rows, hits));
      }
    }
    if (api->xSetAuxdata(fts, data, [](void* p) { delete static_cast<RankData*>(p); }) != SQLITE_OK)
      return sqlite3_result_error_nomem(ctx);
  }
  double weight[8];
  int weights = std::min(nval, 8);
  for (int c = 0; c < weights; ++c) weight[c] = sqlite3_value_double(vals[c]);
  double freq[16] = {};
  std::size_t phrases = later ? 1 : std::min<std::size_t>(data->idf.size(), 16);
  // Each phrase's own position list, read as it is: cheaper than the merged instance list,
  // and it adds up each phrase's instances in the same order.
  for (std::size_t p = 0; p < phrases; ++p) {
    Fts5PhraseIter it;
    int col = 0, off = 0;
    if (api->xPhraseFirst(fts, static_cast<int>(p), &it, &col, &off) != SQLITE_OK) continue;
    for (; col >= 0; api->xPhraseNext(fts, &it, &col, &off))
      freq[p] += col < weights ? weight[col] : col < nval ? sqlite3_value_double(vals[col]) : 1.0;
  }
  if (later) return sqlite3_result_double(ctx, freq[0]);
  double score = 0;
  for (std::size_t p = 0; p < phrases; ++p) score += phrase_part(data->idf[p], freq[p]);
  sqlite3_result_double(ctx, -score);  // lower is better, as with bm25()
}

fts5_api* api_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

}  // namespace

double phrase_rarity(long long rows, long long hits) {
  double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
  return idf > 1e-6 ? idf : 1e-6;
}

double phrase_part(double rarity, double weighted_count) {
  return rarity * weighted_count * (kSaturation + 1) / (weighted_count + kSaturation);
}

int register_mark_tokenizer(sqlite3* db) {
  fts5_api* api = api_of(db);
  if (!api || api->iVersion < 2) return SQLITE_ERROR;
  int rc = api->xCreateTokenizer(api, "kavro_marks", api, &kMarkTokenizer, nullptr);
  if (rc != SQLITE_OK) return rc;
  return api->xCreateFunction(api, "kavro_rank", nullptr, rank, nullptr);
}

}  // namespace kavro::mcp

namespace kavro::mcp {
namespace {

int collect_token(void* ctx, int, const char* token, int n, int start, int end) {
  static_cast<std::vector<Token>*>(ctx)->push_back({std::string(token, static_cast<std::size_t>(n)), start, end});
  return SQLITE_OK;
}

}  // namespace

std::unique_ptr<TextTokenizer> TextTokenizer::create(sqlite3* db) {
  fts5_api* api = api_of(db);
  if (!api) return nullptr;
  std::unique_ptr<TextTokenizer> t(new TextTokenizer);
  void* user = nullptr;
  if (api->xFindTokenizer(api, "kavro_marks", &user, &t->api_) != SQLITE_OK) return nullptr;
  const char* args[] = {"unicode61", "remove_diacritics", "2"};
  if (t->api_.xCreate(user, args, 3, &t->instance_) != SQLITE_OK) return nullptr;
  return t;
}

TextTokenizer::~TextTokenizer() {
  if (instance_) api_.xDelete(instance_);
}

std::vector<Token> TextTokenizer::tokens(std::string_view text, bool query) const {
  std::vector<Token> out;
  api_.xTokenize(instance_, &out, query ? FTS5_TOKENIZE_QUERY : FTS5_TOKENIZE_DOCUMENT, text.data(),
                 static_cast<int>(text.size()), collect_token);
  return out;
}

}  // namespace kavro::mcp
