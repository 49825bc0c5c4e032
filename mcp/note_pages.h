#pragma once
// Pages of the notes list, newest first, for list_notes and resources/list. A cursor names the
// last note of the page before, so notes added or removed meanwhile shift no page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/note_index.h"
#include "notes_folder/result.h"

namespace kavro::mcp {

// A bare call answers every note while there are at most this many.
inline constexpr std::size_t kWholeListUpTo = 300;
inline constexpr std::size_t kDefaultPage = 100;
inline constexpr std::size_t kMaxPage = 1000;

struct NotePage {
  std::vector<ListedNote> notes;
  std::size_t total = 0;  // notes in the whole list
  std::size_t first = 0;  // position of notes[0] in it, from 0
  std::optional<std::string> next_cursor;
};

// `notes` sorted newest first, as NoteIndex::list gives them. `limit` nothing: the whole list
// when it is short, else the first page. An unknown cursor is an error.
Result<NotePage> page_of(std::vector<ListedNote> notes, std::optional<std::string_view> cursor,
                         std::optional<std::size_t> limit);

}  // namespace kavro::mcp
