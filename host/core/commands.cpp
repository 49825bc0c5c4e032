#include "host/core/commands.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <utility>

#include "host/core/change_journal.h"
#include "host/core/command_args.h"
#include "host/core/json_text.h"
#include "host/core/mcp_config.h"
#include "host/core/note_files.h"
#include "host/core/search_command.h"
#include "host/core/settings.h"
#include "host/core/workspace.h"
#include "notes_folder/content_hash.h"

namespace kavro {
namespace {

// Files changed this recently are read even when their state matches (see list_changed_notes);
// generous, since a network file system stamps times with its server's clock.
constexpr std::int64_t kRecentChangeNs = 3'000'000'000;

// The member of a written file's state that holds the hash of the bytes written.
constexpr const char* kStateHashKey = "hash";

// The first argument that could not be read, as the command's answer; nothing when all were.
template <class... Read>
std::optional<CommandOutcome> bad_argument(const Read&... read) {
  std::optional<CommandOutcome> bad;
  ((bad || read.ok() ? void() : void(bad = CommandOutcome::failure(read.error()))), ...);
  return bad;
}

Result<KnownStates> known_states(const nlohmann::json& value) {
  KnownStates known;
  known.reserve(value.size());
  for (const auto& [path, state] : value.items()) {
    if (state.is_null()) {
      known.emplace(path, std::nullopt);
      continue;
    }
    auto parsed = file_state_from_json(state);
    if (!parsed) return Error{"invalid value for key known of command list_notes: " + path + ": " + parsed.error()};
    // A hash this host gave with a write; anything else in its place is only not trusted.
    const auto hash = state.find(kStateHashKey);
    known.emplace(path, KnownState{parsed.value(), hash != state.end() && hash->is_string()
                                                       ? parse_hash_text(hash->get_ref<const std::string&>())
                                                       : std::nullopt});
  }
  return known;
}

// Without arguments: every note, [{name, path, folder, content, state}]. With `known`, an
// object of each path the page holds to the state it holds it at (null when it has none):
// {notes: the changed and new notes in full, vanished: the known paths no longer listed,
// cursor}. Unchanged notes are left out of that answer, so a refresh after one outside edit
// carries one note instead of the whole folder. Given the `since` cursor of the answer
// before, the host looks only at what its watcher saw change since then, when it can tell.
// With `partial`, `known` names only the paths the page changed itself since that cursor (or
// holds no state for), so a refresh costs what changed, not what the page holds: the answer
// is list_reported_changes's, or {stale: true} when the watcher cannot tell what changed.
CommandOutcome list_notes_command(const CommandArgs& args, const CommandEnv& env) {
  auto known = args.optional_object("known");
  if (!known) return CommandOutcome::failure(known.error());
  auto since = args.optional_string("since");
  if (!since) return CommandOutcome::failure(since.error());
  auto limit = args.optional_u32("limit");
  if (!limit) return CommandOutcome::failure(limit.error());
  auto after = args.optional_string("after");
  if (!after) return CommandOutcome::failure(after.error());
  auto partial = args.optional_bool("partial");
  if (!partial) return CommandOutcome::failure(partial.error());
  const bool only_given = partial.value().value_or(false);
  if (only_given && (!since.value() || !known.value()))
    return CommandOutcome::failure("list_notes: partial needs since and known");
  if (only_given && (limit.value() || after.value()))
    return CommandOutcome::failure("list_notes: partial answers come whole, without limit or after");
  const auto dir = load_notes_dir();
  if (auto ok = check_notes_folder(dir); !ok) return CommandOutcome::failure(ok.error());
  if (!known.value()) return CommandOutcome::success_text(encode_note_files(list_notes(dir)));
  auto states = known_states(*known.value());
  if (!states) return CommandOutcome::failure(states.error());
  // The cursor comes first: whatever changes while the folder is looked at is reported after it.
  const std::string root = dir.string();
  std::optional<std::string> cursor;
  std::optional<std::vector<std::string>> changed;
  if (env.changes) {
    cursor = env.changes->cursor(root);
    if (since.value()) changed = env.changes->since(root, *since.value());
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t recent_after =
      static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - kRecentChangeNs;
  if (only_given) {
    // Without every state the page holds, only the watcher's paths can tell what changed.
    std::optional<ListingChange> reported;
    if (changed && cursor) reported = list_reported_changes(dir, states.value(), *changed, recent_after);
    if (!reported) return CommandOutcome::success_text(R"({"stale":true})");
    reported->cursor = std::move(cursor);
    return CommandOutcome::success_text(encode_listing_change(*reported));
  }
  ListingPage page;
  if (limit.value()) page.limit = std::max<std::size_t>(*limit.value(), 1);
  page.after = after.value();
  ListingChange change = changed ? list_changed_notes_at(dir, states.value(), *changed, recent_after, page)
                                 : list_changed_notes(dir, states.value(), recent_after, page);
  change.cursor = std::move(cursor);
  return CommandOutcome::success_text(encode_listing_change(change));
}

CommandOutcome write_note_command(const CommandArgs& args, const CommandEnv&) {
  auto path = args.required_string("path");
  if (!path) return CommandOutcome::failure(path.error());
  auto content = args.required_string("content");
  if (!content) return CommandOutcome::failure(content.error());
  SaveRequest request;
  auto expected = args.optional_object("expected");
  if (!expected) return CommandOutcome::failure(expected.error());
  if (expected.value()) {
    auto state = file_state_from_json(*expected.value());
    if (!state)
      return CommandOutcome::failure("invalid value for key expected of command write_note: " + state.error());
    request.expected = state.value();
  }
  auto exclusive = args.optional_bool("exclusive");
  if (!exclusive) return CommandOutcome::failure(exclusive.error());
  request.exclusive = exclusive.value().value_or(false);
  auto written = write_note(load_notes_dir(), path.value(), content.value(), request);
  if (!written) return CommandOutcome::failure(written.error());
  // The page hands the state back as known: with the hash, the listing the watcher brings
  // next finds its own write by hashing the file, not by reading it to the page.
  nlohmann::json state = to_json(written.value());
  state[kStateHashKey] = hash_text(content_hash(content.value()));
  return CommandOutcome::success({{"state", std::move(state)}});
}

// The commands that take one path in the notes folder and answer nothing.
using PathOperation = Result<void> (*)(const std::filesystem::path& notes_dir, std::string_view rel);

CommandOutcome on_one_path(const CommandArgs& args, PathOperation operation) {
  auto path = args.required_string("path");
  if (!path) return CommandOutcome::failure(path.error());
  return to_outcome(operation(load_notes_dir(), path.value()));
}

CommandOutcome delete_note_command(const CommandArgs& args, const CommandEnv&) {
  return on_one_path(args, delete_note);
}

CommandOutcome rename_note_command(const CommandArgs& args, const CommandEnv&) {
  auto from = args.required_string("from");
  auto to = args.required_string("to");
  if (auto bad = bad_argument(from, to)) return *bad;
  auto moved = rename_note(load_notes_dir(), from.value(), to.value());
  if (!moved) return CommandOutcome::failure(moved.error());
  // {state} of the moved file, so the page's next save expects it; null when nothing moved.
  if (!moved.value()) return CommandOutcome::success(nullptr);
  return CommandOutcome::success({{"state", to_json(*moved.value())}});
}

CommandOutcome create_folder_command(const CommandArgs& args, const CommandEnv&) {
  return on_one_path(args, create_folder);
}

CommandOutcome remove_empty_folder_command(const CommandArgs& args, const CommandEnv&) {
  return on_one_path(args, remove_empty_folder);
}

CommandOutcome get_workspace_command(const CommandArgs&, const CommandEnv&) {
  return CommandOutcome::success(workspace_status(load_notes_dir().string()));
}

CommandOutcome pick_workspace_command(const CommandArgs&, const CommandEnv& env) {
  auto picked = pick_workspace(env.dialogs);
  if (!picked) return CommandOutcome::failure(picked.error());
  return CommandOutcome::success(picked.value() ? nlohmann::json(*picked.value()) : nlohmann::json(nullptr));
}

CommandOutcome connect_github_command(const CommandArgs& args, const CommandEnv&) {
  auto url = args.required_string("url");
  if (!url) return CommandOutcome::failure(url.error());
  return to_outcome(connect_github(load_notes_dir().string(), url.value()));
}

CommandOutcome set_window_theme_command(const CommandArgs& args, const CommandEnv& env) {
  auto theme = args.required_string("theme");
  if (!theme) return CommandOutcome::failure(theme.error());
  static constexpr std::pair<std::string_view, AppTheme> kThemes[] = {
      {"light", AppTheme::light}, {"dark", AppTheme::dark}, {"system", AppTheme::system}};
  for (const auto& [name, value] : kThemes) {
    if (theme.value() != name) continue;
    env.dialogs.follow_app_theme(value);
    return CommandOutcome::success(nullptr);
  }
  return CommandOutcome::failure("Unknown theme: " + theme.value());
}

CommandOutcome connect_mcp_command(const CommandArgs& args, const CommandEnv&) {
  auto client = args.required_string("client");
  auto notes_dir = args.optional_string("notesDir");
  if (auto bad = bad_argument(client, notes_dir)) return *bad;
  return to_outcome(connect_mcp(client.value(), notes_dir.value()));
}

CommandOutcome search_notes_command(const CommandArgs& args, const CommandEnv&) {
  auto query = args.required_string("query");
  auto limit = args.optional_u32("limit");
  if (auto bad = bad_argument(query, limit)) return *bad;
  return to_outcome(search_notes(query.value(), limit.value()));
}

struct Command {
  std::string_view name;
  CommandHandler run;
};

// Every command the page may call. Add a row to add a command.
constexpr std::array kCommands{
    Command{"list_notes", list_notes_command},         Command{"write_note", write_note_command},
    Command{"delete_note", delete_note_command},       Command{"rename_note", rename_note_command},
    Command{"create_folder", create_folder_command},   Command{"remove_empty_folder", remove_empty_folder_command},
    Command{"search_notes", search_notes_command},     Command{"get_workspace", get_workspace_command},
    Command{"pick_workspace", pick_workspace_command}, Command{"connect_github", connect_github_command},
    Command{"connect_mcp", connect_mcp_command},       Command{"set_window_theme", set_window_theme_command},
};

}  // namespace

CommandOutcome run_command(std::string_view name, const nlohmann::json& args, Dialogs& dialogs,
                           const ChangeJournal* changes) {
  const CommandEnv env{dialogs, changes};
  for (const Command& c : kCommands) {
    if (c.name != name) continue;
    if (!args.is_null() && !args.is_object())
      return CommandOutcome::failure("command " + std::string(name) + " expects its arguments as a JSON object");
    try {
      return c.run(CommandArgs(name, args), env);
    } catch (const std::exception& e) {
      return CommandOutcome::failure(std::string(name) + " failed: " + e.what());
    } catch (...) {
      return CommandOutcome::failure(std::string(name) + " failed");
    }
  }
  return CommandOutcome::failure("Unknown command: " + std::string(name));
}

}  // namespace kavro
