#pragma once
// Writing large JSON texts quickly: the note listing carries the whole notes folder,
// and a general JSON writer spends most of its time on it byte by byte.
#include <string>
#include <string_view>
#include <vector>

#include "host/core/note_files.h"

namespace kavro {

// Appends `text` as a JSON string literal, escaped exactly as nlohmann's dump() does
// (control characters, quote and backslash; other characters as UTF-8). Invalid UTF-8
// becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// The listing as the JSON text `to_json(notes).dump()` gives, members in key order.
std::string encode_note_files(const std::vector<NoteFile>& notes);

// {"cursor" (when there is one), "notes": the notes as encode_note_files gives them,
// "vanished": [paths], for a page "next" (while notes are left), "seen" and "total", and when
// any "blocked": [{"path", "reason"}]}.
std::string encode_listing_change(const ListingChange& change);

}  // namespace kavro
