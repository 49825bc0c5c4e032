#pragma once
// The tokenizer the index uses: unicode61 with its arguments, run over the text with
// non-spacing marks removed, so Arabic harakat, Hebrew points and combining accents neither
// split a word nor stop it from matching its bare form.
#include <sqlite3.h>

namespace kavro::mcp {

// Registers "kavro_marks" on this connection. Declared as
// tokenize = 'kavro_marks unicode61 remove_diacritics 2'. Returns an SQLite result code.
int register_mark_tokenizer(sqlite3* db);

}  // namespace kavro::mcp
