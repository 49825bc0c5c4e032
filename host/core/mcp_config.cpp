/*
 * Builds the command that starts the search server and registers it under the name kavro with an
 * AI client. mcp_invocation picks the packaged or the development form from what lies beside the
 * executable; server_entry and process_spec turn that one result into a JSON entry or a runnable
 * spec. write_mcp_config then goes one of three ways: the client's own command, a splice into a
 * file that holds other settings, or a parse and rewrite of the whole document. On both file ways
 * the existing text is read and checked before anything replaces it.
 */
#include "host/core/mcp_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "host/core/ai_clients.h"
#include "host/core/json_splice.h"
#include "host/core/platform_paths.h"
#include "host/core/process.h"
#include "host/core/settings.h"
#include "notes_folder/atomic_write.h"
#include "notes_folder/file_error.h"
#include "notes_folder/file_io.h"
#include "notes_folder/unicode_text.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Where a development checkout keeps the server script when KAVRO_MCP_PATH is not set.
constexpr const char* kDevServerScript = "mcp/dist/index.js";

// JSON strings have to be UTF-8, while a Linux path may hold other bytes.
std::string lossy(const fs::path& p) { return to_valid_utf8(p.native()); }

// The error_code form turns a failed lookup into false instead of an exception. A dangling link
// counts as absent.
bool exists_following_links(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A missing file is kept apart from a failed read: it leaves error at 0 and text empty, so a
// caller that looks at error alone sees an empty file.
struct ReadOutcome {
  bool missing = false;
  std::string text;
  int error = 0;
};

ReadOutcome read_whole_file(const std::string& path) {
  ReadOutcome r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A dangling link gives ENOENT as well, so it reads as missing.
    if (errno == ENOENT)
      r.missing = true;
    else
      r.error = errno;
    return r;
  }
  r.error = read_all(fd, r.text);
  ::close(fd);
  return r;
}

json server_entry(const McpInvocation& invocation) {
  // Starts as an object because a default json value would be written as null when there are no
  // variables.
  json env = json::object();
  for (const auto& [name, value] : invocation.env) env[name] = value;
  return json{{"args", invocation.args}, {"command", invocation.program}, {"env", std::move(env)}};
}

// A command line as a user would type it, for the message that says what was run.
std::string shown(const ProcessSpec& spec) {
  std::string out = spec.program;
  for (const std::string& a : spec.args) {
    // An empty argument is not plain: without its quotes it would vanish from the line.
    bool plain =
        !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=./:@%+,") ==
                          std::string::npos;
    // Inside single quotes only the single quote itself needs care: it closes them, adds an
    // escaped quote and opens them again, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += " " + (plain ? a : quoted + "'");
  }
  return out;
}

std::string last_line(const std::string& text) {
  // Trimming first keeps a final line feed from making the last line empty: "a\nb\n" gives "b".
  // Blank text gives an empty string, which the caller takes as no reason found.
  std::string_view rest = trim_white_space(text);
  std::size_t cut = rest.rfind('\n');
  return std::string(trim_white_space(cut == std::string_view::npos ? rest : rest.substr(cut + 1)));
}

// Clients that add servers with their own command: that command, never their files.
Result<std::string> run_client_command(const AiClient& client, const McpInvocation& invocation) {
  std::vector<ProcessSpec> before;
  ProcessSpec add;
  // Only vscode is told apart. Any other client handed to this function gets the claude command,
  // so a further client with a command of its own needs its own branch.
  if (client.id == "vscode") {
    json entry = server_entry(invocation);
    entry["name"] = "kavro";
    // With the replace handler dump() writes U+FFFD for invalid bytes; the default would throw on
    // them.
    add = {"code", {"--add-mcp", entry.dump(-1, ' ', false, json::error_handler_t::replace)}, {}, std::nullopt};
  } else {
    // "add" refuses a name that is taken: an earlier entry goes first, if there is one.
    before.push_back({"claude", {"mcp", "remove", "--scope", "user", "kavro"}, {}, std::nullopt});
    add = {"claude", {"mcp", "add", "--scope", "user", "kavro"}, {}, std::nullopt};
    for (const auto& [name, value] : invocation.env) {
      add.args.push_back("-e");
      add.args.push_back(name + "=" + value);
    }
    // Ends claude's own options, so that a server argument starting with a dash is not taken for
    // one of them.
    add.args.push_back("--");
    add.args.push_back(invocation.program);
    add.args.insert(add.args.end(), invocation.args.begin(), invocation.args.end());
  }
  // The results are dropped: a remove may fail just because there is no entry yet, and a tool that
  // cannot be run shows up again in the add.
  for (const ProcessSpec& step : before) (void)run_process(step);
  Result<ProcessResult> ran = run_process(add);
  if (!ran)
    return Error{"Couldn't run " + add.program + ": " + ran.error() + ". Is " + std::string(client.name) +
                 "'s command-line tool installed and on your PATH?"};
  if (!ran->success()) {
    std::string why = last_line(to_valid_utf8(ran->err));
    if (why.empty()) why = last_line(to_valid_utf8(ran->out));
    // Names the subcommand without its values, as in "claude mcp add" or "code --add-mcp", so the
    // message stays short.
    std::string what = add.program + " " + add.args[0] + (add.args[0] == "mcp" ? " " + add.args[1] : "");
    return Error{what + " failed: " + (why.empty() ? "unknown error" : why)};
  }
  return shown(add);
}

}  // namespace

std::optional<fs::path> current_executable() {
  std::error_code ec;
  // Linux appends " (deleted)" to this target once the running file has been removed.
  // mcp_invocation uses only the parent folder, which that does not change.
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::string dev_server_script() {
  const char* v = std::getenv("KAVRO_MCP_PATH");
  if (v && is_valid_utf8(v)) return v;
  return kDevServerScript;
}

McpInvocation mcp_invocation(const std::string& notes_dir) { return mcp_invocation(notes_dir, current_executable()); }

McpInvocation mcp_invocation(const std::string& notes_dir, const std::optional<fs::path>& exe) {
  McpInvocation inv;
  inv.env["KAVRO_EMBEDDINGS"] = "local";
  fs::path exe_dir = exe ? exe->parent_path() : fs::path();
  fs::path server = exe_dir / "kavro-mcp";
  // A bare name such as "kavro" has an empty parent path; without the first test the lookup would
  // fall on kavro-mcp in the current folder.
  if (exe_dir.empty() || !exists_following_links(server)) {
    inv.program = "node";
    inv.args = {dev_server_script(), notes_dir};
    return inv;
  }
  fs::path resources = platform_resources_dir(exe_dir);
  inv.program = lossy(server);
  inv.args = {notes_dir};
  inv.env["KAVRO_ORT_WASM_DIR"] = lossy(resources / "ort");
  // The test goes one level deeper than the value: models has to hold Xenova, but the variable
  // names models itself. Without it the cache goes below the data folder, and with no data folder
  // neither variable is set.
  if (exists_following_links(resources / "models" / "Xenova")) {
    inv.env["KAVRO_MODEL_DIR"] = lossy(resources / "models");
  } else if (auto data = host_data_dir(); data && !data->empty()) {
    inv.env["KAVRO_MODEL_CACHE"] = lossy(*data / "models");
  }
  return inv;
}

ProcessSpec process_spec(const McpInvocation& invocation) {
  ProcessSpec spec;
  spec.program = invocation.program;
  spec.args = invocation.args;
  spec.env.assign(invocation.env.begin(), invocation.env.end());
  return spec;
}

Result<std::string> mcp_config_path(std::string_view client) {
  const char* home = std::getenv("HOME");
  // Checked before the name, so without HOME even an unknown client gets this error.
  if (!home || !is_valid_utf8(home)) return Error{"Could not find your home folder"};
  // These clients keep their configuration below the home folder on every platform.
  const std::string h = home;
  if (client == "cursor") return h + "/.cursor/mcp.json";
  if (client == "windsurf") return h + "/.codeium/windsurf/mcp_config.json";
  if (client == "gemini") return h + "/.gemini/settings.json";
  if (client == "lmstudio") return h + "/.lmstudio/mcp.json";
  if (auto path = platform_client_config(client, h)) return *path;
  return Error{"Unknown client: " + std::string(client)};
}

std::string encode_mcp_config(const json& document) {
  // json keeps object members in std::map order, which is byte order; dump(2) gives the
  // two-space form, UTF-8 unescaped, shortest round-trip numbers.
  return document.dump(2, ' ', false, json::error_handler_t::replace);
}

Result<std::string> write_mcp_config(std::string_view client, const std::string& notes_dir) {
  return write_mcp_config(client, mcp_invocation(notes_dir));
}

Result<std::string> write_mcp_config(std::string_view client, const McpInvocation& invocation) {
  const AiClient* known = find_ai_client(client);
  // Decided before any path is worked out. A name missing from the table goes on, and
  // mcp_config_path reports it if it is unknown there too.
  if (known && known->setup == ClientSetup::kCommand) return run_client_command(*known, invocation);
  auto path = mcp_config_path(client);
  if (!path) return Error{path.error()};

  std::error_code ec;
  // A folder that is already there is no error here.
  fs::create_directories(fs::path(path.value()).parent_path(), ec);
  if (ec) return Error{"Couldn't create config folder: " + file_error_text(ec)};

  ReadOutcome read = read_whole_file(path.value());
  // Anything we cannot read as text is the user's data; never write over it.
  if (read.error) return Error{"Couldn't read config: " + file_error_text(read.error)};
  if (!is_valid_utf8(read.text)) return Error{"Existing config isn't valid UTF-8 text, so it was left unchanged"};

  if (known && known->setup == ClientSetup::kEditedFile) {
    // These files hold the client's other settings too: only our entry changes, byte for byte.
    auto edited = splice_json_member(read.text, {"mcpServers"}, "kavro", server_entry(invocation));
    if (!edited) return Error{edited.error()};
    // Written whole beside the file and renamed over it, so a full disk never cuts the client's
    // configuration; a link to it stays a link, and the file keeps its permissions.
    if (auto r = replace_file(path.value(), edited.value()); !r) return Error{"Couldn't write config: " + r.error()};
    return path;
  }

  json document = json::object();
  // Blank text would fail to parse, so a missing, empty or white-space file starts from the empty
  // object instead.
  if (!read.missing && !trim_white_space(read.text).empty()) {
    try {
      document = json::parse(read.text);
    } catch (const json::parse_error& e) {
      return Error{"Existing config isn't valid JSON: " + json_reader_message(e)};
    }
  }
  if (!document.is_object()) return Error{"Config root is not a JSON object"};
  auto found = document.find("mcpServers");
  // Only an absent member is created. One of another type, null included, is reported below rather
  // than replaced.
  if (found == document.end()) found = document.emplace("mcpServers", json::object()).first;
  if (!found->is_object()) return Error{"\"mcpServers\" is not a JSON object"};
  json& servers = *found;

  // Replaces the entry as a whole: fields added by hand to an earlier kavro entry go, the other
  // servers stay.
  servers["kavro"] = server_entry(invocation);

  if (auto r = replace_file(path.value(), encode_mcp_config(document)); !r)
    return Error{"Couldn't write config: " + r.error()};
  return path;
}

Result<std::string> connect_mcp(std::string_view client, const std::optional<std::string>& notes_dir) {
  // Only an absent value resolves the folder; an empty string counts as given.
  return write_mcp_config(client, notes_dir ? *notes_dir : load_notes_dir().string());
}

}  // namespace kavro
