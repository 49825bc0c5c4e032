#pragma once
// The commands the UI calls through the bridge, dispatched by name.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/core/dialogs.h"

namespace kavro {

struct CommandOutcome {
  bool ok = true;
  nlohmann::json value;    // the result when ok
  std::string error;       // the rejection text otherwise
  std::string value_text;  // the result already as JSON text; when set, `value` is unused

  static CommandOutcome success(nlohmann::json v) { return {true, std::move(v), {}, {}}; }
  // For results too large to build as a JSON tree first (the note listing).
  static CommandOutcome success_text(std::string json_text) { return {true, nullptr, {}, std::move(json_text)}; }
  static CommandOutcome failure(std::string text) { return {false, nullptr, std::move(text), {}}; }

  // The result as a value, whichever form it was given in.
  nlohmann::json result() const { return value_text.empty() ? value : nlohmann::json::parse(value_text); }
  // The result as JSON text.
  std::string result_text() const {
    return value_text.empty() ? value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : value_text;
  }
};

class ChangeJournal;

// What a command may use besides its arguments.
struct CommandEnv {
  Dialogs& dialogs;
  // What the folder watcher saw change, when one runs: listings then look only there.
  const ChangeJournal* changes = nullptr;
};

// Runs one command to completion on the calling (worker) thread. Never throws.
CommandOutcome run_command(std::string_view name, const nlohmann::json& args, Dialogs& dialogs,
                           const ChangeJournal* changes = nullptr);

}  // namespace kavro
