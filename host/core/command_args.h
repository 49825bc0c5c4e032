#pragma once
// Decoding a command's named arguments, with the rejection texts the UI shows, and the shape
// of one command handler in the router's table.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/commands.h"
#include "notes_folder/result.h"

namespace kavro {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  std::string_view command() const { return command_; }

  // Missing: "command <name> missing required key <key>"; wrong type names key, command and why.
  Result<std::string> required_string(std::string_view key) const;
  // Missing or null is absent.
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // Missing or null is absent.
  Result<std::optional<bool>> optional_bool(std::string_view key) const;
  // Missing or null is absent; anything else must be a JSON object.
  Result<std::optional<nlohmann::json>> optional_object(std::string_view key) const;
  // A whole number 0..4294967295; fractions, negatives and larger numbers are a wrong type.
  Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  Error wrong_type(std::string_view key, std::string_view expected, const nlohmann::json& got) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

using CommandHandler = CommandOutcome (*)(const CommandArgs& args, const CommandEnv& env);

// Turns a core result into the bridge's answer.
inline CommandOutcome to_outcome(Result<void> r) {
  return r ? CommandOutcome::success(nullptr) : CommandOutcome::failure(r.error());
}
template <class T>
CommandOutcome to_outcome(Result<T> r) {
  return r ? CommandOutcome::success(nlohmann::json(std::move(r).value())) : CommandOutcome::failure(r.error());
}

}  // namespace kavro
