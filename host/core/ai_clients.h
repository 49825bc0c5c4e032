#pragma once
// The AI clients Kavro connects in one click, and how each takes the server entry: a
// configuration file the host rewrites whole (Claude Desktop, Cursor), one it edits in place
// keeping every other byte (Windsurf, Gemini CLI, LM Studio), or the client's own command for
// adding a server (VS Code, Claude Code).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavro {

enum class ClientSetup { kRewrittenFile, kEditedFile, kCommand };

struct AiClient {
  std::string_view id;    // as connect_mcp names it, exact case
  std::string_view name;  // as the menu and the settings say it
  ClientSetup setup;
};

// In menu order.
std::span<const AiClient> ai_clients();
const AiClient* find_ai_client(std::string_view id);

}  // namespace kavro
