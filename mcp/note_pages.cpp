#include "mcp/note_pages.h"

#include <algorithm>
#include <charconv>

namespace kavro::mcp {
namespace {

constexpr std::string_view kCursorPrefix = "after:";

std::string cursor_of(const ListedNote& n) {
  return std::string(kCursorPrefix) + std::to_string(n.modified_ms) + ":" + n.path;
}

// The note a cursor names: its time and path.
std::optional<std::pair<std::int64_t, std::string_view>> parse_cursor(std::string_view cursor) {
  if (cursor.substr(0, kCursorPrefix.size()) != kCursorPrefix) return std::nullopt;
  cursor.remove_prefix(kCursorPrefix.size());
  std::size_t colon = cursor.find(':');
  if (colon == std::string_view::npos || colon + 1 >= cursor.size()) return std::nullopt;
  std::int64_t ms = 0;
  auto [end, ec] = std::from_chars(cursor.data(), cursor.data() + colon, ms);
  if (ec != std::errc() || end != cursor.data() + colon) return std::nullopt;
  return std::make_pair(ms, cursor.substr(colon + 1));
}

bool comes_before(const ListedNote& n, std::int64_t ms, std::string_view path) {
  return n.modified_ms != ms ? n.modified_ms > ms : n.path <= path;
}

}  // namespace

Result<NotePage> page_of(std::vector<ListedNote> notes, std::optional<std::string_view> cursor,
                         std::optional<std::size_t> limit) {
  NotePage page;
  page.total = notes.size();
  if (cursor) {
    auto after = parse_cursor(*cursor);
    if (!after) return Error{"That cursor is not one this server gave; list again without a cursor to start over."};
    auto it = std::partition_point(notes.begin(), notes.end(),
                                   [&](const ListedNote& n) { return comes_before(n, after->first, after->second); });
    page.first = static_cast<std::size_t>(it - notes.begin());
  }
  std::size_t size = limit ? *limit : (!cursor && notes.size() <= kWholeListUpTo ? notes.size() : kDefaultPage);
  std::size_t end = std::min(notes.size(), page.first + size);
  page.notes.assign(std::make_move_iterator(notes.begin() + static_cast<long>(page.first)),
                    std::make_move_iterator(notes.begin() + static_cast<long>(end)));
  if (end < notes.size() && !page.notes.empty()) page.next_cursor = cursor_of(page.notes.back());
  return page;
}

}  // namespace kavro::mcp
