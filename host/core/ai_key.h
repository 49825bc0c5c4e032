#pragma once
// The AI provider key kept in the system keyring, and the two commands that reach it:
// get_ai_key (the key, "" when none is stored) and set_ai_key {key} ("" removes it).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/commands.h"
#include "host/core/dialogs.h"
#include "notes_folder/result.h"

namespace kavro {

// The keyring as the core sees it. The Linux shell implements it with libsecret; tests use a
// stand-in. Calls may come from any worker thread and may block.
class Keyring {
 public:
  virtual ~Keyring() = default;
  // The stored key, or "" when none is stored; an error text when no keyring service answers.
  virtual Result<std::string> load_ai_key() = 0;
  // Stores the key, replacing any earlier one; an empty key removes it.
  virtual Result<void> store_ai_key(const std::string& key) = 0;
};

// Runs a keyring command, or nothing when `name` is not one.
std::optional<CommandOutcome> run_ai_key_command(std::string_view name, const nlohmann::json& args, Keyring& keyring);

// Every command: the keyring's, then the others. Never throws.
CommandOutcome run_command(std::string_view name, const nlohmann::json& args, Dialogs& dialogs, Keyring& keyring,
                           const ChangeJournal* changes = nullptr);

}  // namespace kavro
