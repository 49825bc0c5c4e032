#pragma once
// Prompts an AI client can offer its user: ask the notes about something, sum up a day's
// notes, review one note. Their messages carry what the notes hold right now.
#include <nlohmann/json.hpp>
#include <string>

#include "mcp/tools.h"
#include "notes_folder/result.h"

namespace kavro::mcp {

// The `prompts` array of prompts/list.
const nlohmann::json& prompt_definitions();

// A GetPromptResult; the error (unknown prompt, missing or bad argument) is one sentence.
// `today_ms` fixes "today" for the day's summary.
Result<nlohmann::json> get_prompt(const std::string& name, const nlohmann::json& arguments, NoteTools& tools,
                                  std::int64_t today_ms);

}  // namespace kavro::mcp
