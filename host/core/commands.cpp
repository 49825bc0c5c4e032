#include "host/core/commands.h"

namespace kavro {

CommandOutcome run_command(std::string_view name, const nlohmann::json& /*args*/, Dialogs& /*dialogs*/) {
  return CommandOutcome::failure("Unknown command: " + std::string(name));
}

}  // namespace kavro
