#pragma once
// How the search server is started (by AI clients and by search_notes), and the one entry
// the host keeps in each AI client's MCP configuration file.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/process.h"
#include "notes_folder/result.h"

namespace kavro {

struct McpInvocation {
  std::string program;                     // full path of kavro-mcp, or "node"
  std::vector<std::string> args;           // always ends with the notes folder, unchanged
  std::map<std::string, std::string> env;  // added to the starting program's environment
};

// The running executable's path (/proc/self/exe); nothing when it cannot be read.
std::optional<std::filesystem::path> current_executable();

// Packaged form when "kavro-mcp" exists beside the executable, the development form
// ("node" + server script) otherwise. Never fails.
McpInvocation mcp_invocation(const std::string& notes_dir);
// The same, for a given executable path (nothing: unknown, so the development form).
McpInvocation mcp_invocation(const std::string& notes_dir, const std::optional<std::filesystem::path>& exe);

// The development form's script: KAVRO_MCP_PATH when set and valid UTF-8, else a built-in path.
std::string dev_server_script();

// The invocation as a runnable spec (program, args, env additions).
ProcessSpec process_spec(const McpInvocation& invocation);

// The client's file on this platform ("claude", "cursor"; exact case; platform_paths.h). Errors:
// "Could not find your home folder", "Unknown client: " + client.
Result<std::string> mcp_config_path(std::string_view client);

// Sets mcpServers.kavro in the client's file to the invocation for notes_dir and rewrites
// the whole file (keys sorted at every level, two-space indent, no final line feed); for
// clients whose file holds their other settings too (ai_clients.h), only the entry's bytes
// change. Returns the file's path. A file that cannot be read, is not UTF-8 or JSON, or has
// the wrong shape is reported and left as it was; the new text replaces the old in one rename.
// Clients with a command for adding servers get that command instead, and the result is the
// command line that was run.
Result<std::string> write_mcp_config(std::string_view client, const std::string& notes_dir);
Result<std::string> write_mcp_config(std::string_view client, const McpInvocation& invocation);

// The file's bytes as write_mcp_config writes them.
std::string encode_mcp_config(const nlohmann::json& document);

// The command: notes_dir when given (not validated), else the resolved notes folder.
Result<std::string> connect_mcp(std::string_view client, const std::optional<std::string>& notes_dir);

}  // namespace kavro
