#include "host/core/commands.h"

#include <array>
#include <exception>
#include <utility>

#include "host/core/command_args.h"
#include "host/core/note_files.h"
#include "host/core/settings.h"

namespace kavro {
namespace {

CommandOutcome list_notes_command(const CommandArgs&, Dialogs&) {
  return CommandOutcome::success(to_json(list_notes(load_notes_dir())));
}

CommandOutcome write_note_command(const CommandArgs& args, Dialogs&) {
  auto path = args.required_string("path");
  if (!path) return CommandOutcome::failure(path.error());
  auto content = args.required_string("content");
  if (!content) return CommandOutcome::failure(content.error());
  return to_outcome(write_note(load_notes_dir(), path.value(), content.value()));
}

CommandOutcome delete_note_command(const CommandArgs& args, Dialogs&) {
  auto path = args.required_string("path");
  if (!path) return CommandOutcome::failure(path.error());
  return to_outcome(delete_note(load_notes_dir(), path.value()));
}

CommandOutcome rename_note_command(const CommandArgs& args, Dialogs&) {
  auto from = args.required_string("from");
  if (!from) return CommandOutcome::failure(from.error());
  auto to = args.required_string("to");
  if (!to) return CommandOutcome::failure(to.error());
  return to_outcome(rename_note(load_notes_dir(), from.value(), to.value()));
}

struct Command {
  std::string_view name;
  CommandHandler run;
};

// Every command the page may call. Add a row to add a command.
constexpr std::array kCommands{
    Command{"list_notes", list_notes_command},
    Command{"write_note", write_note_command},
    Command{"delete_note", delete_note_command},
    Command{"rename_note", rename_note_command},
};

}  // namespace

CommandOutcome run_command(std::string_view name, const nlohmann::json& args, Dialogs& dialogs) {
  for (const Command& c : kCommands) {
    if (c.name != name) continue;
    if (!args.is_null() && !args.is_object())
      return CommandOutcome::failure("command " + std::string(name) + " expects its arguments as a JSON object");
    try {
      return c.run(CommandArgs(name, args), dialogs);
    } catch (const std::exception& e) {
      return CommandOutcome::failure(std::string(name) + " failed: " + e.what());
    } catch (...) {
      return CommandOutcome::failure(std::string(name) + " failed");
    }
  }
  return CommandOutcome::failure("Unknown command: " + std::string(name));
}

}  // namespace kavro
