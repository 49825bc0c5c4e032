#pragma once
// Dates and times as clients write them: "2026-07-28" (local midnight) or an RFC 3339 time
// such as "2026-07-28T09:30:00Z" or "2026-07-28T09:30+02:00"; and back, for texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::mcp {

// Milliseconds since the epoch; nothing when the text is neither form.
std::optional<std::int64_t> parse_time(std::string_view text);

// "2026-07-28T09:30:00.000Z".
std::string utc_time(std::int64_t ms);

// "2026-07-28 09:30" in local time.
std::string local_minute(std::int64_t ms);

// Local midnight of the day `ms` falls on, and of the day after it.
std::int64_t local_day_start(std::int64_t ms);
std::int64_t local_next_day_start(std::int64_t ms);

}  // namespace kavro::mcp
