#pragma once
// The nine commands the UI calls through the bridge, dispatched by name.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "host/core/dialogs.h"

namespace kavro {

struct CommandOutcome {
  bool ok = true;
  nlohmann::json value;  // the result when ok
  std::string error;     // the rejection text otherwise

  static CommandOutcome success(nlohmann::json v) { return {true, std::move(v), {}}; }
  static CommandOutcome failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

// Runs one command to completion on the calling (worker) thread. Never throws.
CommandOutcome run_command(std::string_view name, const nlohmann::json& args, Dialogs& dialogs);

}  // namespace kavro
