#pragma once
// MCP over newline-delimited JSON-RPC 2.0: the initialize handshake of the dated revisions up
// to 2025-11-25, and the stateless 2026-07-28 revision (server/discover, the version in each
// request's _meta).
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/tools.h"

namespace kavro::mcp {

inline constexpr const char* kModernVersion = "2026-07-28";

// The version `initialize` answers for a client's: the highest supported one not above it,
// else the newest.
std::string negotiate_version(std::string_view requested);

class McpServer {
 public:
  explicit McpServer(NoteTools& tools) : tools_(tools) {}

  // One line from the client; the line to send back, or nothing (notifications, responses).
  std::optional<std::string> handle_line(std::string_view line);
  // Reads until end of input; stops early only when output fails.
  void serve(std::istream& in, std::ostream& out);

 private:
  std::optional<nlohmann::json> handle_message(const nlohmann::json& message);
  nlohmann::json dispatch(const std::string& method, const nlohmann::json& params, bool modern);

  NoteTools& tools_;
};

}  // namespace kavro::mcp
