#pragma once
// Edits one member of a JSON document in its text, leaving every other byte as it was: the
// user's own entries, their order, spacing and comments.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "notes_folder/result.h"

namespace kavro {

// Sets `key` in the object reached from the root through the members `path` (each created
// when missing) to `value`. An existing member's value is replaced where it stands (the last
// one, when the key occurs twice); a new member goes after the object's last one, indented as
// its members are. `text` may hold // and /* */ comments; blank text is an empty object.
// Errors, as a configuration file's: "Existing config isn't valid JSON: " and the reader's
// message, "Config root is not a JSON object", or a member of the path in double quotes
// followed by " is not a JSON object".
// The JSON reader's description of a syntax error (what it expected, line and column), without
// the reader's internal tag.
std::string json_reader_message(const nlohmann::json::parse_error& error);

Result<std::string> splice_json_member(std::string_view text, const std::vector<std::string>& path,
                                       std::string_view key, const nlohmann::json& value);

}  // namespace kavro
