#include "host/core/ai_key.h"

#include <exception>

#include "host/core/command_args.h"

namespace kavro {

std::optional<CommandOutcome> run_ai_key_command(std::string_view name, const nlohmann::json& args, Keyring& keyring) {
  if (name != "get_ai_key" && name != "set_ai_key") return std::nullopt;
  if (!args.is_null() && !args.is_object())
    return CommandOutcome::failure("command " + std::string(name) + " expects its arguments as a JSON object");
  try {
    if (name == "get_ai_key") return to_outcome(keyring.load_ai_key());
    auto key = CommandArgs(name, args).required_string("key");
    if (!key) return CommandOutcome::failure(key.error());
    return to_outcome(keyring.store_ai_key(key.value()));
  } catch (const std::exception& e) {
    return CommandOutcome::failure(std::string(name) + " failed: " + e.what());
  } catch (...) {
    return CommandOutcome::failure(std::string(name) + " failed");
  }
}

CommandOutcome run_command(std::string_view name, const nlohmann::json& args, Dialogs& dialogs, Keyring& keyring,
                           const ChangeJournal* changes) {
  if (auto outcome = run_ai_key_command(name, args, keyring)) return std::move(*outcome);
  return run_command(name, args, dialogs, changes);
}

}  // namespace kavro
