#include "host/core/search_command.h"

#include <algorithm>

#include "host/core/settings.h"
#include "notes_folder/unicode_text.h"

namespace kavro {

Result<ProcessSpec> search_process(const McpInvocation& invocation, std::string_view query,
                                   std::optional<std::uint32_t> limit) {
  const std::string_view trimmed = trim_white_space(query);
  if (count_chars(trimmed) < 2) return Error{"Enter at least 2 characters to search."};
  ProcessSpec spec = process_spec(invocation);
  spec.args.insert(spec.args.empty() ? spec.args.end() : spec.args.end() - 1, "search");
  spec.args.emplace_back(trimmed);
  spec.args.push_back(std::to_string(std::clamp<std::uint32_t>(limit.value_or(kDefaultSearchLimit), 1, 25)));
  return spec;
}

std::string last_error_line(std::string_view err) {
  const std::string text = to_valid_utf8(err);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.empty()) return std::string(line);
  }
  return "unknown error";
}

Result<std::string> search_notes(const McpInvocation& invocation, std::string_view query,
                                 std::optional<std::uint32_t> limit) {
  auto spec = search_process(invocation, query, limit);
  if (!spec) return Error{spec.error()};
  auto run = run_process(spec.value());
  if (!run) return Error{"Couldn't run search: " + run.error()};
  if (!run->success()) return Error{"Search failed: " + last_error_line(run->err)};
  return to_valid_utf8(run->out);
}

Result<std::string> search_notes(std::string_view query, std::optional<std::uint32_t> limit) {
  // The short-query rule comes before anything touches the disk.
  if (count_chars(trim_white_space(query)) < 2) return Error{"Enter at least 2 characters to search."};
  return search_notes(mcp_invocation(load_notes_dir().string()), query, limit);
}

}  // namespace kavro
