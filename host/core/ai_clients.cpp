#include "host/core/ai_clients.h"

namespace kavro {
namespace {

constexpr AiClient kClients[] = {
    {"claude", "Claude Desktop", ClientSetup::kRewrittenFile}, {"cursor", "Cursor", ClientSetup::kRewrittenFile},
    {"windsurf", "Windsurf", ClientSetup::kEditedFile},        {"gemini", "Gemini CLI", ClientSetup::kEditedFile},
    {"lmstudio", "LM Studio", ClientSetup::kEditedFile},       {"vscode", "VS Code", ClientSetup::kCommand},
    {"claude-code", "Claude Code", ClientSetup::kCommand},
};

}  // namespace

std::span<const AiClient> ai_clients() { return kClients; }

const AiClient* find_ai_client(std::string_view id) {
  for (const AiClient& c : kClients)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace kavro
