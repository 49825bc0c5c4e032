#pragma once
// search_notes: runs the search server once for a query and passes its JSON output through.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/mcp_config.h"
#include "host/core/process.h"
#include "notes_folder/result.h"

namespace kavro {

inline constexpr std::uint32_t kDefaultSearchLimit = 8;

// The invocation with "search" before the notes folder, then the trimmed query and the limit
// (absent: 8; clamped to 1..25). Fails with "Enter at least 2 characters to search." when the
// trimmed query has fewer than two characters.
Result<ProcessSpec> search_process(const McpInvocation& invocation, std::string_view query,
                                   std::optional<std::uint32_t> limit);

// The last line of `err` that is not blank after trimming, or "unknown error".
std::string last_error_line(std::string_view err);

// Runs the search for the resolved notes folder. Errors: the short-query text,
// "Couldn't run search: " + file error, "Search failed: " + last error line.
Result<std::string> search_notes(std::string_view query, std::optional<std::uint32_t> limit);
Result<std::string> search_notes(const McpInvocation& invocation, std::string_view query,
                                 std::optional<std::uint32_t> limit);

}  // namespace kavro
